// Agent runs and learning candidates.
#include <algorithm>
#include <array>
#include <string_view>

#include "protocol/ulid.hpp"
#include "state/service_state.hpp"

namespace orvex::service {

namespace {

// Keeps each user's runs and the learning candidates filed against them in ServiceState's shared
// data, under its mutex. create_run stores a fixed record with status queued. After that, the
// agent side changes a run only through update_run, while cancel_run may first switch an active
// run to cancelled. Once a run is cancelled, update_run keeps its status keys. Each change writes
// the state file before returning, and only update_run and run_record skip the owner check.
bool is_active(const Json& record) {
  const Json& status = record["status"];
  return status == "queued" || status == "running" || status == "awaiting_client";
}

// Every key that update_run may later set has to exist here, because update_run skips keys the
// record lacks; `driven` becomes orchestration_started.
Json new_run_record(const std::string& run_id, const NewRun& run, bool driven) {
  return Json{{"run_id", run_id},
              {"status", "queued"},
              {"stop_reason", nullptr},
              {"cancel_requested", false},
              {"message", run.message},
              {"client_id", run.client_id},
              {"workspace_id", run.workspace_id},
              {"file_path", nullptr},
              {"start_action", run.start_action ? Json(*run.start_action) : Json(nullptr)},
              {"result_summary", nullptr},
              {"activity_steps", Json::array()},
              {"error_code", nullptr},
              {"orchestration_started", driven},
              {"verification_state", nullptr}};
}

// Keys a cancelled run keeps whatever the agent reports afterwards.
constexpr std::array<std::string_view, 3> kCancelKeys{"status", "stop_reason", "cancel_requested"};

}  // namespace

// Checks run in order: an empty message gives 400 before the lock is taken, then the client and
// the workspace each give 404 when absent or owned by another user. `started` is filled only after
// the record is stored, the workspace turn count is raised and the file is written; on any error
// it is left untouched.
Reply ServiceState::create_run(const std::string& user_id, const NewRun& run, RunStart& started) {
  if (run.message.empty()) return std::unexpected(ApiError{400, "invalid_body", "message must not be empty"});
  std::lock_guard lock(mutex_);
  auto client = data_.clients.find(run.client_id);
  if (client == data_.clients.end() || client->second.user_id != user_id) {
    return std::unexpected(ApiError{404, "client not found", ""});
  }
  auto workspace = data_.workspaces.find(run.workspace_id);
  if (workspace == data_.workspaces.end() || workspace->second.user_id != user_id) {
    return std::unexpected(ApiError{404, "workspace not found", ""});
  }
  std::string run_id = protocol::new_prefixed_id("run_");
  data_.runs[run_id] = RunRecord{user_id, new_run_record(run_id, run, settings_.runs_driven)};
  ++workspace->second.conversation_turns;
  persist();
  started = RunStart{run_id, run.client_id, run.workspace_id, run.message, run.start_action};
  return Json{{"run_id", run_id}, {"status", "queued"}};
}

Reply ServiceState::get_run(const std::string& user_id, const std::string& run_id) const {
  std::lock_guard lock(mutex_);
  auto found = data_.runs.find(run_id);
  // A run owned by another user gets the same 404 as a missing one; the reply is a copy of the
  // stored record.
  if (found == data_.runs.end() || found->second.user_id != user_id) {
    return std::unexpected(ApiError{404, "run not found", ""});
  }
  return found->second.body;
}

std::expected<CancelOutcome, ApiError> ServiceState::cancel_run(const std::string& user_id,
                                                                const std::string& run_id) {
  std::lock_guard lock(mutex_);
  auto found = data_.runs.find(run_id);
  if (found == data_.runs.end() || found->second.user_id != user_id) {
    return std::unexpected(ApiError{404, "run not found", ""});
  }
  Json& record = found->second.body;
  // Cancelling a finished or already cancelled run changes nothing and writes nothing; the caller
  // tells the cases apart by was_active.
  if (!is_active(record)) return CancelOutcome{record, false};
  record["cancel_requested"] = true;
  record["status"] = "cancelled";
  record["stop_reason"] = "user_cancelled";
  persist();
  return CancelOutcome{record, true};
}

void ServiceState::update_run(const std::string& run_id, const Json& fields) {
  if (!fields.is_object()) return;
  std::lock_guard lock(mutex_);
  auto found = data_.runs.find(run_id);
  if (found == data_.runs.end()) return;
  Json& record = found->second.body;
  // Example: after cancel_run, fields {"status":"completed","result_summary":"done"} set only
  // result_summary, and status stays cancelled.
  bool cancelled = record["cancel_requested"] == true && record["status"] == "cancelled";
  for (const auto& [key, value] : fields.items()) {
    // Unknown keys are dropped rather than added, and run_id can never be changed.
    if (key == "run_id" || !record.contains(key)) continue;
    if (cancelled && std::find(kCancelKeys.begin(), kCancelKeys.end(), key) != kCancelKeys.end()) continue;
    record[key] = value;
  }
  persist();
}

Reply ServiceState::create_candidate(const std::string& user_id, const Json& candidate) {
  std::string run_id = candidate["run_id"].get<std::string>();
  std::lock_guard lock(mutex_);
  auto run = data_.runs.find(run_id);
  if (run == data_.runs.end() || run->second.user_id != user_id) {
    return std::unexpected(ApiError{404, "run not found", ""});
  }
  // The candidate JSON is stored whole under a new cand_ id; the review fields in the reply below
  // are constants, not read from it.
  CandidateRecord record{protocol::new_prefixed_id("cand_"), user_id, candidate};
  data_.candidates[record.id] = record;
  persist();
  return Json{{"id", record.id},
              {"run_id", run_id},
              {"use_state", "candidate"},
              {"acceptance", "pending"},
              {"usability", "unreviewed"}};
}

// Unlike get_run, this checks no owner; an unknown id gives nullopt.
std::optional<Json> ServiceState::run_record(const std::string& run_id) const {
  std::lock_guard lock(mutex_);
  auto found = data_.runs.find(run_id);
  if (found == data_.runs.end()) return std::nullopt;
  return found->second.body;
}

}  // namespace orvex::service
