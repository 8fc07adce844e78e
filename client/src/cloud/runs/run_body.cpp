/*
 * Decodes the service's run record. decode_reply parses the object and runs read_run_body over one
 * shared ReplyFields, so the first failure anywhere, including inside a step, becomes the parse
 * error. Each activity step is read with its own ReplyFields, and its first failure is copied into
 * the outer record with " in an activity step" appended.
 */
#include "cloud/runs/run_body.hpp"

namespace orvex::client::cloud {
namespace {

using protocol::Json;

ActivityStep read_activity_step(const Json& item, ReplyFields& record) {
  // A non-object step fails the outer record and yields a default step; the loop goes on, but the
  // record will be discarded.
  if (!item.is_object()) {
    record.fail("invalid type for an activity step: expected an object");
    return {};
  }
  ReplyFields fields(item);
  // A braced list evaluates left to right, so a missing "sira" is reported before a problem in
  // "ad" or "durum".
  ActivityStep step{fields.unsigned_integer("sira"), fields.text("ad"), fields.text("durum")};
  if (auto ok = fields.result(); !ok) record.fail(ok.error() + " in an activity step");
  return step;
}

// Null or absent: no steps; an array: its steps in order.
std::vector<ActivityStep> read_activity_steps(ReplyFields& fields) {
  std::vector<ActivityStep> steps;
  const Json* value = fields.optional_any("activity_steps");
  if (value == nullptr) return steps;
  // Any non-null, non-array value, such as an object or a string, fails the record and gives no
  // steps.
  if (!value->is_array()) {
    fields.fail("invalid type for `activity_steps`: expected an array");
    return steps;
  }
  for (const Json& item : *value) steps.push_back(read_activity_step(item, fields));
  return steps;
}

// Reads continue after a failure and answer defaults; decode_reply drops the half-filled record
// when result() holds an error.
RunBody read_run_body(ReplyFields& fields) {
  RunBody run;
  run.run_id = fields.text("run_id");
  run.status = fields.text("status");
  run.stop_reason = fields.optional_text("stop_reason");
  run.cancel_requested = fields.flag("cancel_requested");
  run.message = fields.text("message");
  run.client_id = fields.text("client_id");
  run.workspace_id = fields.text("workspace_id");
  run.file_path = fields.optional_text("file_path");
  run.start_action = fields.optional_text("start_action");
  run.result_summary = fields.optional_text("result_summary");
  run.activity_steps = read_activity_steps(fields);
  run.error_code = fields.optional_text("error_code");
  run.orchestration_started = fields.flag("orchestration_started");
  run.verification_state = fields.optional_text("verification_state");
  return run;
}

}  // namespace

std::expected<RunBody, std::string> parse_run_body(std::string_view body) { return decode_reply(body, read_run_body); }

}  // namespace orvex::client::cloud
