#include "cloud/runs/run_body.hpp"

namespace orvex::client::cloud {
namespace {

using protocol::Json;

// Assigns a decoded member or keeps the first error.
class Filler {
 public:
  template <typename T>
  Filler& operator()(T& target, Decoded<T> value) {
    if (error_) return *this;
    if (value) {
      target = std::move(*value);
    } else {
      error_ = std::move(value.error());
    }
    return *this;
  }
  const std::optional<std::string>& error() const { return error_; }

 private:
  std::optional<std::string> error_;
};

Decoded<ActivityStep> read_activity_step(const Json& item) {
  if (!item.is_object()) return std::unexpected("invalid type: " + std::string(item.type_name()) + ", expected an activity step object");
  const RecordFields fields(item, "activity step");
  ActivityStep step;
  Filler fill;
  fill(step.sira, fields.unsigned_number("sira"))(step.ad, fields.text("ad"))(step.durum, fields.text("durum"));
  if (fill.error()) return std::unexpected(*fill.error());
  return step;
}

Decoded<std::vector<ActivityStep>> read_activity_steps(const RecordFields& fields) {
  auto value = fields.optional_value("activity_steps");
  if (!value) return std::unexpected(value.error());
  std::vector<ActivityStep> steps;
  if (*value == nullptr) return steps;
  if (!(*value)->is_array()) return std::unexpected("invalid type: " + std::string((*value)->type_name()) + ", expected a sequence for `activity_steps`");
  for (const Json& item : **value) {
    auto step = read_activity_step(item);
    if (!step) return std::unexpected(step.error());
    steps.push_back(std::move(*step));
  }
  return steps;
}

}  // namespace

Decoded<RunBody> parse_run_body(std::string_view body) {
  auto object = read_reply_object(body);
  if (!object) return std::unexpected(object.error());
  const RecordFields fields(*object, "run record");
  RunBody run;
  Filler fill;
  fill(run.run_id, fields.text("run_id"))(run.status, fields.text("status"))(
      run.stop_reason, fields.optional_text("stop_reason"))(run.cancel_requested, fields.flag("cancel_requested"))(
      run.message, fields.text("message"))(run.client_id, fields.text("client_id"))(
      run.workspace_id, fields.text("workspace_id"))(run.file_path, fields.optional_text("file_path"))(
      run.start_action, fields.optional_text("start_action"))(run.result_summary, fields.optional_text("result_summary"))(
      run.activity_steps, read_activity_steps(fields))(run.error_code, fields.optional_text("error_code"))(
      run.orchestration_started, fields.flag("orchestration_started"))(
      run.verification_state, fields.optional_text("verification_state"));
  if (fill.error()) return std::unexpected(*fill.error());
  return run;
}

}  // namespace orvex::client::cloud
