/*
 * Turns scenario text into a Scenario in three passes. The first applies the size cap and reads
 * the JSON. The second is read_scenario, which checks the top object and hands each step to
 * read_step. The third is check_refs, which checks the refs by which steps name each other. Every
 * reader below reports an error by throwing ScenarioFault, and parse_scenario turns the first one
 * into the returned text, so reading stops at the first fault. Each step object gets a FieldReader
 * whose finish rejects keys its kind does not use.
 */
#include "scenario_parse.hpp"

#include <map>
#include <set>

#include "field_reader.hpp"
#include "protocol/command_types.hpp"
#include "protocol/json_reader.hpp"

namespace orvex::service {
namespace {

// Passed to read_json as its nesting limit.
constexpr std::size_t kMaxDepth = 64;
// 24 hours in milliseconds, 86,400,000: the cap on an await's timeout_ms.
constexpr std::uint64_t kMaxWaitMs = 24ULL * 60 * 60 * 1000;
// One hour in milliseconds: the cap on a command's timeout_ms.
constexpr std::uint64_t kMaxCommandTimeoutMs = 3'600'000;

const std::set<std::string, std::less<>> kStatuses = {"queued",    "running", "awaiting_client",
                                                       "completed", "failed",  "cancelled"};
const std::set<std::string, std::less<>> kVerificationStates = {"success", "failure", "unknown", "not_run",
                                                                 "not_applicable"};

// Reads a key whose value is a text or null into the record fields.
void read_nullable_text(FieldReader& reader, std::string_view key, Json& fields) {
  const Json* value = reader.take(key);
  if (value == nullptr) return;
  if (!value->is_string() && !value->is_null()) reader.fail("`" + std::string(key) + "` must be a text or null");
  // A null is stored as null rather than skipped; only an absent key leaves fields without it.
  fields[std::string(key)] = *value;
}

std::optional<ActivityChange> read_activity_change(FieldReader& reader) {
  const Json* value = reader.take("activity");
  if (value == nullptr) return std::nullopt;
  FieldReader activity(*value, reader.where() + ": activity");
  // Both keys are read before finish, so a missing, non-text or unknown key is reported before the
  // emptiness check.
  ActivityChange change{activity.required_text("ad"), activity.required_text("durum")};
  activity.finish();
  if (change.ad.empty() || change.durum.empty()) activity.fail("`ad` and `durum` must not be empty");
  return change;
}

// The record keys shared by "set", on_failure and on_timeout.
RecordChange read_record_change(FieldReader& reader) {
  RecordChange change;
  if (std::optional<std::string> status = reader.optional_text("status")) {
    if (!kStatuses.contains(*status)) reader.fail("`status` \"" + *status + "\" is not a run status");
    change.fields["status"] = *status;
  }
  for (const std::string_view key : {"result_summary", "file_path", "stop_reason"}) {
    read_nullable_text(reader, key, change.fields);
  }
  read_nullable_text(reader, "verification_state", change.fields);
  // An absent or null state is not a text, so only a text value is checked against the known
  // states.
  const Json& state = change.fields.contains("verification_state") ? change.fields["verification_state"] : Json();
  if (state.is_string() && !kVerificationStates.contains(state.get<std::string>())) {
    reader.fail("`verification_state` \"" + state.get<std::string>() + "\" is not a verification state");
  }
  change.activity = read_activity_change(reader);
  return change;
}

std::optional<RecordChange> read_nested_change(FieldReader& reader, std::string_view key) {
  const Json* value = reader.take(key);
  if (value == nullptr) return std::nullopt;
  FieldReader nested(*value, reader.where() + ": " + std::string(key));
  RecordChange change = read_record_change(nested);
  nested.finish();
  return change;
}

// Without a "ref", step 4 gets "step4", and a later await must use that name. A clash with an
// explicit "step4" is caught by check_refs as a duplicate.
std::string ref_or_default(FieldReader& reader, std::size_t number) {
  return reader.optional_name("ref").value_or("step" + std::to_string(number));
}

CommandStep read_command(FieldReader& reader, std::size_t number) {
  CommandStep step;
  step.ref = ref_or_default(reader, number);
  step.command_id = reader.optional_text("command_id");
  // An empty id is refused; an absent one stays unset here.
  if (step.command_id && step.command_id->empty()) reader.fail("`command_id` must not be empty");
  step.command_type = reader.required_text("type");
  if (protocol::command_type_info(step.command_type) == nullptr) {
    reader.fail("`type` \"" + step.command_type + "\" is not a command type");
  }
  if (const Json* params = reader.take("params")) {
    if (!params->is_object()) reader.fail("`params` must be an object");
    step.params = *params;
  }
  step.timeout_ms = reader.optional_positive("timeout_ms", kMaxCommandTimeoutMs);
  // By default the activity step is named after the command type. Only boolean false turns it off;
  // true, a number or an empty text fails.
  step.activity = step.command_type;
  if (const Json* activity = reader.take("activity")) {
    if (activity->is_string() && !activity->get<std::string>().empty()) {
      step.activity = activity->get<std::string>();
    } else if (*activity == Json(false)) {
      step.activity.reset();
    } else {
      reader.fail("`activity` must be a non-empty text or false");
    }
  }
  return step;
}

RiskQueryStep read_risk_query(FieldReader& reader, std::size_t number) {
  RiskQueryStep step;
  step.ref = ref_or_default(reader, number);
  step.risk_id = reader.optional_text("risk_id");
  step.command_type = reader.required_text("command_type");
  step.command_text = reader.required_text("command_text");
  return step;
}

BatchStep read_batch(FieldReader& reader, std::size_t number) {
  BatchStep step;
  step.ref = ref_or_default(reader, number);
  step.batch_id = reader.optional_text("batch_id");
  const Json* members = reader.take("members");
  if (members == nullptr) reader.fail("`members` is required");
  if (!members->is_array()) reader.fail("`members` must be an array");
  // Members are checked here only for shape, and a present command_ref must be a text. Whether it
  // names a command step is left to check_refs, which sees every step.
  if (members->size() > kMaxBatchMembers) reader.fail("`members` has more than " + std::to_string(kMaxBatchMembers));
  for (const Json& member : *members) {
    if (!member.is_object()) reader.fail("every member must be an object");
    const auto ref = member.find("command_ref");
    if (ref != member.end() && !ref->is_string()) reader.fail("a member's `command_ref` must be a text");
  }
  step.members = *members;
  return step;
}

AwaitStep read_await(FieldReader& reader) {
  AwaitStep step;
  // An await has no default ref because it must name the step whose answer it waits for.
  step.ref = reader.required_text("ref");
  if (std::optional<std::uint64_t> ms = reader.optional_positive("timeout_ms", kMaxWaitMs)) {
    step.timeout = std::chrono::milliseconds(*ms);
  }
  step.on_failure = read_nested_change(reader, "on_failure");
  step.on_timeout = read_nested_change(reader, "on_timeout");
  step.verification = reader.optional_bool("verification", false);
  return step;
}

Step read_step(const Json& value, std::size_t number) {
  // Two readers share the same object. The first only learns the kind and is never finished; the
  // second carries the kind in its error place and takes "step" so that its finish does not reject
  // that key.
  FieldReader kind_reader(value, "step " + std::to_string(number));
  const std::string kind = kind_reader.required_text("step");
  FieldReader reader(value, "step " + std::to_string(number) + " (" + kind + ")");
  reader.take("step");
  Step step = [&]() -> Step {
    if (kind == "command") return read_command(reader, number);
    if (kind == "risk_query") return read_risk_query(reader, number);
    if (kind == "batch_approval_request") return read_batch(reader, number);
    if (kind == "cancel") return CancelStep{reader.required_text("ref")};
    if (kind == "result_query") return ResultQueryStep{reader.required_text("ref")};
    if (kind == "await") return read_await(reader);
    if (kind == "set") return SetStep{read_record_change(reader)};
    // fail never returns, so the lambda needs no return after it.
    reader.fail("unknown step kind");
  }();
  // For example, a "cancel" step that also has "timeout_ms" fails here with an unknown key.
  reader.finish();
  return step;
}

// What each ref names, for the checks between steps.
enum class RefKind { Command, RiskQuery, Batch };

struct RefCheck {
  // Filled in step order, so a lookup sees only earlier steps.
  std::map<std::string, RefKind, std::less<>> sent;  // refs of the steps seen so far
  // Filled before the main pass, so it covers later steps too.
  std::set<std::string, std::less<>> commands;       // refs of every command step

  void define(const std::string& ref, RefKind kind, std::size_t number) {
    // emplace keeps the first entry and reports false for a repeated ref.
    if (!sent.emplace(ref, kind).second) fail(number, "ref `" + ref + "` is used twice");
  }
  void need(const std::string& ref, bool command_only, std::size_t number) const {
    const auto found = sent.find(ref);
    if (found == sent.end()) fail(number, "ref `" + ref + "` names no earlier step that sends a frame");
    // cancel and result_query need a command; await accepts a command, a risk query or a batch.
    if (command_only && found->second != RefKind::Command) fail(number, "ref `" + ref + "` is not a command");
  }
  [[noreturn]] static void fail(std::size_t number, const std::string& what) {
    throw ScenarioFault{"step " + std::to_string(number) + ": " + what};
  }
};

void check_refs(const Scenario& scenario) {
  RefCheck check;
  // This first pass collects command refs from the whole scenario, so a batch member may name a
  // command that comes after the batch. cancel, result_query and await must name an earlier step.
  for (const Step& step : scenario.steps) {
    if (const auto* command = std::get_if<CommandStep>(&step)) check.commands.insert(command->ref);
  }
  std::size_t number = 0;
  for (const Step& step : scenario.steps) {
    ++number;
    if (const auto* command = std::get_if<CommandStep>(&step)) check.define(command->ref, RefKind::Command, number);
    if (const auto* risk = std::get_if<RiskQueryStep>(&step)) check.define(risk->ref, RefKind::RiskQuery, number);
    if (const auto* batch = std::get_if<BatchStep>(&step)) {
      check.define(batch->ref, RefKind::Batch, number);
      for (const Json& member : batch->members) {
        const std::string ref = member.value("command_ref", std::string());
        // contains separates an absent command_ref, which is allowed, from an empty text, which
        // matches no ref because every ref is non-empty.
        if (member.contains("command_ref") && !check.commands.contains(ref)) {
          RefCheck::fail(number, "member command_ref `" + ref + "` names no command step");
        }
      }
    }
    if (const auto* cancel = std::get_if<CancelStep>(&step)) check.need(cancel->ref, true, number);
    if (const auto* query = std::get_if<ResultQueryStep>(&step)) check.need(query->ref, true, number);
    if (const auto* await = std::get_if<AwaitStep>(&step)) check.need(await->ref, false, number);
  }
}

Scenario read_scenario(const Json& root) {
  FieldReader reader(root, "scenario");
  // The description is read only to type-check it and mark it read; its value is dropped.
  reader.optional_text("description");
  const Json* steps = reader.take("steps");
  if (steps == nullptr) reader.fail("`steps` is required");
  if (!steps->is_array()) reader.fail("`steps` must be an array");
  if (steps->empty()) reader.fail("`steps` is empty");
  if (steps->size() > kMaxScenarioSteps) reader.fail("more than " + std::to_string(kMaxScenarioSteps) + " steps");
  // finish runs before any step is read, so an unknown top-level key is reported ahead of step
  // errors.
  reader.finish();
  Scenario scenario;
  scenario.steps.reserve(steps->size());
  // Steps are numbered from 1 by how many have been read so far, and the number is used in error
  // places and default refs.
  for (const Json& step : *steps) scenario.steps.push_back(read_step(step, scenario.steps.size() + 1));
  check_refs(scenario);
  return scenario;
}

}  // namespace

std::expected<Scenario, std::string> parse_scenario(std::string_view text) {
  // The size is checked before parsing, and this also applies to built-in texts, which never pass
  // the file reader's limit.
  if (text.size() > kMaxScenarioBytes) {
    return std::unexpected("scenario: larger than " + std::to_string(kMaxScenarioBytes) + " bytes");
  }
  std::expected<Json, std::string> root = protocol::read_json(text, kMaxDepth);
  if (!root) return std::unexpected("scenario: not JSON: " + root.error());
  // Only ScenarioFault is caught here; JSON errors already come back as values.
  try {
    return read_scenario(*root);
  } catch (const ScenarioFault& fault) {
    return std::unexpected(fault.message);
  }
}

}  // namespace orvex::service
