/*
 * Owns the runtime child process and talks to it in JSON lines over its stdin, keeping all
 * per-child state in one ChildRecord behind shared_->child_mutex. A request puts the sending half
 * of a one-shot AnswerChannel in the record under its request_id (risk queries under their
 * risk_id), writes one line, then waits on the receiving half until its deadline. start_child
 * spawns the child and its readers under launch_mutex_, then proves readiness with a probe
 * request. Commands pass gate_ and a single active-command slot, and service commands keep their
 * results per command_id until stop_child fails pending requests, closes stdin and reaps or kills
 * the process.
 */
#include "runtime_link/bridge.hpp"

#include <csignal>

#include "platform/deadline.hpp"
#include "platform/fd_wait.hpp"
#include "runtime_link/child_readers.hpp"
#include "runtime_link/command_frame.hpp"
#include "runtime_link/link_shared.hpp"
#include "runtime_link/permission_relay.hpp"
#include "runtime_link/runtime_ids.hpp"
#include "runtime_link/runtime_launch.hpp"
#include "text/unicode.hpp"

namespace orvex::client::runtime_link {
namespace {

using protocol::Json;
using Clock = std::chrono::steady_clock;

// The compact form (indent -1) keeps a frame on one line of the child's stdin; invalid UTF-8 is
// replaced instead of throwing.
std::string compact(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

RuntimeChildError from_write_error(const LineWriteError& error) {
  // Only a closed pipe becomes Closed; any other write failure keeps its text as Other.
  if (error.kind == WriteFailure::Closed) return runtime_error::Closed{};
  return runtime_error::Other{error.text};
}

// Waits on a registered one-shot until the deadline; the entry is removed
// by the caller's `forget` on a deadline.
template <typename Forget>
std::expected<Json, RuntimeChildError> await_answer(AnswerChannel::Receiver& receiver, Clock::time_point deadline,
                                                    Forget forget) {
  std::optional<RuntimeAnswer> answer;
  switch (receiver.wait_until(deadline, answer)) {
    case AnswerChannel::Outcome::Value:
      return std::move(*answer);
    case AnswerChannel::Outcome::SenderDropped:
      return std::unexpected(runtime_error::Closed{});
    case AnswerChannel::Outcome::DeadlinePassed:
      break;
  }
  // Removes the pending entry so it does not outlast this wait.
  forget();
  // The answer may have arrived between the deadline and the removal.
  if (receiver.wait_until(Clock::now(), answer) == AnswerChannel::Outcome::Value) return std::move(*answer);
  return std::unexpected(runtime_error::Timeout{});
}

Clock::time_point deadline_from_now(Millis timeout) {
  const auto now = Clock::now();
  // Saturates instead of overflowing: a timeout larger than the time left before the clock's
  // maximum waits without end.
  if (timeout > std::chrono::duration_cast<Millis>(Clock::time_point::max() - now)) return Clock::time_point::max();
  return now + timeout;
}

}  // namespace

std::shared_ptr<RuntimeBridge> RuntimeBridge::create(SandboxMode sandbox) {
  // Writing to a runtime that has gone must give EPIPE, not end the client.
  static const bool sigpipe_ignored = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
  (void)sigpipe_ignored;
  // The static SIGPIPE setting is made once per process, before any bridge exists and so before
  // any write to a child.
  return std::shared_ptr<RuntimeBridge>(new RuntimeBridge(sandbox));
}

RuntimeBridge::RuntimeBridge(SandboxMode sandbox) : sandbox_(sandbox), shared_(std::make_shared<LinkShared>()) {}

RuntimeBridge::~RuntimeBridge() {
  // The prompt channel is closed first. The child is then stopped with zero grace, so it is killed
  // unless it has already exited, and only then are the threads that serve it joined.
  shared_->prompts.close();
  stop_child(Millis(0));
  shared_->join_all_threads();
}

std::string_view RuntimeBridge::sandbox_mode() const { return sandbox_label(sandbox_); }

// ---- child life ----

std::expected<void, RuntimeChildError> RuntimeBridge::start_child(const LaunchSpec& spec) {
  {
    // Held until the child and its readers are in place, so a stop either
    // comes first or finds the child; not held during the probe.
    std::lock_guard launching(launch_mutex_);
    // A fresh record is installed before spawning, all under launch_mutex_, so a live child is
    // never replaced and a concurrent stop_child finds this record.
    auto record = std::make_shared<ChildRecord>();
    {
      std::lock_guard lock(shared_->child_mutex);
      // With a live child, a second start succeeds at once without a new probe.
      if (shared_->child->process && !shared_->child->exited) return {};
      shared_->child = record;
    }
    auto child = spawn_runtime(spec, sandbox_);
    // After a failed spawn the empty record stays installed: no process, not exited, not ready.
    if (!child) return std::unexpected(child.error());
    orvex::platform::UniqueFd out = child->take_stdout();
    orvex::platform::UniqueFd err = child->take_stderr();
    orvex::platform::UniqueFd in = child->take_stdin();
    // Names the first missing pipe, checked in the order stdout, stderr, stdin.
    if (!out || !err || !in) {
      return std::unexpected(runtime_error::Spawn{!out ? "no stdout" : !err ? "no stderr" : "no stdin"});
    }
    {
      std::lock_guard lock(shared_->child_mutex);
      // Process and writer are set together under the lock, so a reader of the record sees both or
      // neither.
      record->process = std::move(*child);
      record->stdin_writer = std::make_shared<StdinWriter>(std::move(in));
    }
    start_child_readers(shared_, record, std::move(out), std::move(err));
  }
  // The probe runs after launch_mutex_ is released, so stop_child, which needs that mutex, can run
  // during the probe and fail it along with the other pending requests.
  return probe_ready(spec.probe_limit);
}

std::expected<void, RuntimeChildError> RuntimeBridge::probe_ready(Millis limit) {
  const std::string command_id = new_runtime_id("cmd_ready");
  const std::string request_id = new_runtime_id("req_ready");
  // Goes straight through runtime_request, not the command gate, because ready is still false and
  // run_gated would answer NotReady.
  auto response = runtime_request(ready_probe_request(command_id, request_id), limit);
  if (!response) return std::unexpected(response.error());
  if (!response->is_object() || response->value("kind", Json()) != Json("response")) {
    return std::unexpected(runtime_error::Protocol{"ready probe: not a response"});
  }
  if (response->value("request_id", Json()) != Json(request_id)) {
    return std::unexpected(runtime_error::Protocol{"ready probe: request_id mismatch"});
  }
  std::lock_guard lock(shared_->child_mutex);
  // A stdout error recorded on the record fails the start even though the probe was answered.
  if (shared_->child->last_stdout_error) {
    return std::unexpected(runtime_error::Protocol{*shared_->child->last_stdout_error});
  }
  // ready is the flag run_gated requires, and only a clean probe sets it.
  shared_->child->ready = true;
  return {};
}

void RuntimeBridge::stop_child(Millis grace) {
  // Takes the same mutex as start_child, so a stop never runs between installing a record and
  // filling it.
  std::lock_guard stopping(launch_mutex_);
  std::shared_ptr<ChildRecord> record;
  std::shared_ptr<StdinWriter> writer;
  std::optional<orvex::platform::ChildHandle> process;
  {
    std::lock_guard lock(shared_->child_mutex);
    record = shared_->child;
    // All per-run state is cleared and the pending requests are handed to fail_all_closed, so
    // their waiters need not sit until their deadlines.
    record->ready = false;
    record->exited = true;
    record->active_command_id.reset();
    record->active_run_id.reset();
    record->open_prompt.reset();
    fail_all_closed(record->pending_requests);
    writer = std::move(record->stdin_writer);
    process = std::move(record->process);
    // A moved-from optional still holds a value, so it is reset; child_running and child_pid then
    // see no process.
    record->process.reset();
  }
  // Stdin is closed first, so the child sees end of input during the grace period.
  if (writer) writer->close();
  if (process) {
    // The pidfd becomes readable when the process exits, so waiting on it until the grace deadline
    // lets a child that exits in time leave without being killed.
    const auto ready = orvex::platform::wait_fd_ready(process->pidfd(), orvex::platform::deadline_after(grace), nullptr);
    // If the child has not exited in time, its whole process tree is killed and reaped.
    if (!ready.fd) {
      (void)process->kill_tree();
      (void)process->wait();
    }
    process->release();
  }
  std::lock_guard lock(shared_->child_mutex);
  // Cached service results are dropped with the child; lookup_result then misses, and the command
  // runs again.
  record->result_cache.clear();
}

void RuntimeBridge::clear_open_prompt() {
  std::lock_guard lock(shared_->child_mutex);
  shared_->child->open_prompt.reset();
}

bool RuntimeBridge::child_running() {
  std::lock_guard lock(shared_->child_mutex);
  return shared_->child->process.has_value() && !shared_->child->exited;
}

bool RuntimeBridge::child_ready() {
  std::lock_guard lock(shared_->child_mutex);
  return shared_->child->ready && !shared_->child->exited;
}

std::optional<int> RuntimeBridge::child_pid() {
  std::lock_guard lock(shared_->child_mutex);
  if (!shared_->child->process) return std::nullopt;
  return shared_->child->process->pid();
}

// ---- lines and requests ----

std::expected<void, RuntimeChildError> RuntimeBridge::write_child_line(std::string_view line) {
  std::shared_ptr<StdinWriter> writer;
  {
    std::lock_guard lock(shared_->child_mutex);
    // An exited child and a missing writer both mean Closed.
    if (shared_->child->exited || !shared_->child->stdin_writer) return std::unexpected(runtime_error::Closed{});
    writer = shared_->child->stdin_writer;
  }
  // The writer is copied out and used outside child_mutex. A slow write therefore holds no lock,
  // and stop_child moving the writer out of the record cannot destroy it mid-write.
  auto wrote = writer->write_line(line);
  if (!wrote) return std::unexpected(from_write_error(wrote.error()));
  return {};
}

std::expected<Json, RuntimeChildError> RuntimeBridge::runtime_request(Json request, Millis timeout) {
  // Only request frames with a string request_id can be awaited, because the answer is matched by
  // that id.
  if (!request.is_object() || request.value("kind", Json()) != Json("request")) {
    return std::unexpected(runtime_error::Protocol{"expected kind=request"});
  }
  auto id = request.find("request_id");
  if (id == request.end() || !id->is_string()) return std::unexpected(runtime_error::Protocol{"request_id required"});
  const std::string request_id = id->get<std::string>();
  auto [sender, receiver] = AnswerChannel::make();
  std::shared_ptr<ChildRecord> record;
  {
    std::lock_guard lock(shared_->child_mutex);
    record = shared_->child;
    if (record->exited) return std::unexpected(runtime_error::Closed{});
    // insert_or_assign replaces any sender already registered under the same request_id.
    record->pending_requests.insert_or_assign(request_id, std::move(sender));
  }
  // One removal serves both a failed write and a passed deadline. It captures record, so it acts
  // on this child even after a restart installs a new record.
  auto forget = [&] {
    std::lock_guard lock(shared_->child_mutex);
    record->pending_requests.erase(request_id);
  };
  if (auto wrote = write_child_line(compact(request)); !wrote) {
    forget();
    return std::unexpected(wrote.error());
  }
  return await_answer(receiver, deadline_from_now(timeout), forget);
}

std::expected<Json, RuntimeChildError> RuntimeBridge::execute(const std::string& run_id, const std::string& command_id,
                                                              Json request, Millis timeout) {
  return run_gated(run_id, command_id, std::move(request), timeout, false, {});
}

std::expected<Json, RuntimeChildError> RuntimeBridge::execute_service_command(const std::string& run_id,
                                                                              const std::string& command_id,
                                                                              Json request, Millis timeout,
                                                                              std::stop_token stop) {
  return run_gated(run_id, command_id, std::move(request), timeout, true, std::move(stop));
}

std::expected<Json, RuntimeChildError> RuntimeBridge::run_gated(const std::string& run_id,
                                                                const std::string& command_id, Json request,
                                                                Millis timeout, bool cached, std::stop_token stop) {
  // For service commands, a command id that already has a result returns the stored frame without
  // touching the child.
  if (cached) {
    if (auto hit = lookup_result(command_id)) return std::move(hit->frame);
  }
  CommandGate::Hold hold = gate_.enter(std::move(stop));
  if (!hold) return std::unexpected(runtime_error::Closed{});
  // Checked again after entering the gate, to catch a result stored by a caller that held the gate
  // while this one waited.
  if (cached) {
    if (auto hit = lookup_result(command_id)) return std::move(hit->frame);
  }
  std::shared_ptr<ChildRecord> record;
  {
    std::lock_guard lock(shared_->child_mutex);
    record = shared_->child;
    // One command at a time per child: a second one while active_command_id is set gets Busy
    // instead of waiting in line.
    if (!record->ready || record->exited) return std::unexpected(runtime_error::NotReady{});
    if (record->active_command_id) return std::unexpected(runtime_error::Busy{});
    record->active_command_id = command_id;
    record->active_run_id = run_id;
  }
  // command_id is forced onto the frame, and a request_id is added when absent. A non-object
  // request is left as is and refused by runtime_request.
  if (request.is_object()) {
    request["command_id"] = command_id;
    if (!request.contains("request_id")) request["request_id"] = new_request_id();
  }
  auto response = runtime_request(std::move(request), timeout);
  {
    std::lock_guard lock(shared_->child_mutex);
    // The active slot and any open prompt are cleared whatever the outcome, so a failed or
    // timed-out command does not leave the child Busy.
    record->active_command_id.reset();
    record->active_run_id.reset();
    record->open_prompt.reset();
  }
  if (!response) return std::unexpected(response.error());
  Json frame = command_result_frame(*response, run_id, command_id);
  // Only successful frames are cached, so after an error a retry with the same command id runs
  // again.
  if (cached) {
    std::lock_guard lock(shared_->child_mutex);
    record->result_cache.insert_or_assign(command_id, CommandOutcome{run_id, command_id, frame});
  }
  return frame;
}

std::optional<CommandOutcome> RuntimeBridge::lookup_result(const std::string& command_id) {
  std::lock_guard lock(shared_->child_mutex);
  auto found = shared_->child->result_cache.find(command_id);
  if (found == shared_->child->result_cache.end()) return std::nullopt;
  return found->second;
}

std::expected<void, RuntimeChildError> RuntimeBridge::cancel_command(const std::string& command_id) {
  // Written straight to stdin, outside the gate, because the command it cancels holds the gate
  // while it waits.
  const Json line{{"command_id", command_id}, {"kind", "cancel"}, {"reason", "user_cancelled"}, {"v", "0.1"}};
  return write_child_line(compact(line));
}

std::expected<Json, RuntimeChildError> RuntimeBridge::runtime_risk_query(Json query, Millis deadline) {
  if (!query.is_object() || query.value("kind", Json()) != Json("risk_query")) {
    return std::unexpected(runtime_error::Protocol{"expected kind=risk_query"});
  }
  auto id = query.find("risk_id");
  if (id == query.end() || !id->is_string()) return std::unexpected(runtime_error::Protocol{"risk_id required"});
  // The runtime answers under the trimmed id, so the query waits under it.
  const std::string risk_id(text::trim_unicode_white_space(id->get<std::string>()));
  auto [sender, receiver] = AnswerChannel::make();
  std::shared_ptr<ChildRecord> record;
  {
    std::lock_guard lock(shared_->child_mutex);
    record = shared_->child;
    if (record->exited) return std::unexpected(runtime_error::Closed{});
    // Each risk id serves one query: an id still waiting or already answered is refused.
    if (record->pending_risks.contains(risk_id) || record->retired_risk_ids.contains(risk_id)) {
      return std::unexpected(runtime_error::Protocol{"risk_id is pending or retired"});
    }
    record->pending_risks.emplace(risk_id, std::move(sender));
  }
  if (auto wrote = write_child_line(compact(query)); !wrote) {
    std::lock_guard lock(shared_->child_mutex);
    record->pending_risks.erase(risk_id);
    return std::unexpected(wrote.error());
  }
  // When the deadline passes, the pending entry is removed; the id is retired below in every case.
  auto answer = await_answer(receiver, deadline_from_now(deadline), [&] {
    std::lock_guard lock(shared_->child_mutex);
    record->pending_risks.erase(risk_id);
  });
  std::lock_guard lock(shared_->child_mutex);
  // Retired whatever the outcome, timeout included, so any later query reusing the id is refused.
  record->retired_risk_ids.insert(risk_id);
  return answer;
}

std::vector<std::string> RuntimeBridge::pending_risk_ids() {
  std::lock_guard lock(shared_->child_mutex);
  std::vector<std::string> ids;
  // A copy taken under the lock, in the map's order.
  for (const auto& [id, sender] : shared_->child->pending_risks) ids.push_back(id);
  return ids;
}

// ---- permission prompts ----

PromptReceiver RuntimeBridge::subscribe_prompts() { return shared_->prompts.subscribe(); }

std::expected<void, RuntimeChildError> RuntimeBridge::send_permission_response(const PermissionAnswer& answer) {
  if (!is_permission_decision(answer.decision)) {
    return std::unexpected(runtime_error::Protocol{"invalid permission decision: " + answer.decision});
  }
  {
    std::lock_guard lock(shared_->child_mutex);
    const OpenPrompt asked{answer.prompt_id, answer.command_id, answer.run_id};
    // An answer whose ids do not match the open prompt, or that comes when no prompt is open, is
    // dropped and reported as success without writing anything.
    if (!shared_->child->open_prompt || *shared_->child->open_prompt != asked) return {};
    // Cleared before writing, so a second answer to the same prompt is dropped.
    shared_->child->open_prompt.reset();
  }
  return write_child_line(permission_answer_line(answer.prompt_id, answer.command_id, answer.run_id, answer.decision));
}

std::optional<OpenPrompt> RuntimeBridge::open_prompt() {
  std::lock_guard lock(shared_->child_mutex);
  return shared_->child->open_prompt;
}

void RuntimeBridge::approve_batch(std::vector<Json> members) {
  std::lock_guard lock(shared_->child_mutex);
  shared_->child->approved_members = std::move(members);
  // Replacing the batch restarts its cursor at the first member.
  shared_->child->approved_cursor = 0;
}

ApprovedBatch RuntimeBridge::approved_batch() {
  std::lock_guard lock(shared_->child_mutex);
  return {shared_->child->approved_members, shared_->child->approved_cursor};
}

std::optional<std::string> RuntimeBridge::last_stdout_error() {
  std::lock_guard lock(shared_->child_mutex);
  return shared_->child->last_stdout_error;
}

}  // namespace orvex::client::runtime_link
