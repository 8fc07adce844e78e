// Agent runs and learning candidates.
#include "api/body_reader.hpp"
#include "api/endpoints.hpp"
#include "api/reply.hpp"

namespace orvex::service {

namespace {

// Reads the body as an object and requires client_id, workspace_id and message as strings, in that
// order; the first one that is missing or not a string ends the read with its error. start_action
// is optional, but when it is present its error is passed on in the same way.
std::expected<NewRun, ApiError> read_new_run(const HttpRequest& request) {
  auto body = read_object_body(request.body, false);
  if (!body) return std::unexpected(body.error());
  NewRun run;
  for (auto [key, target] : {std::pair{"client_id", &run.client_id}, std::pair{"workspace_id", &run.workspace_id},
                             std::pair{"message", &run.message}}) {
    auto value = required_string(*body, key);
    if (!value) return std::unexpected(value.error());
    *target = std::move(*value);
  }
  auto action = optional_string(*body, "start_action");
  if (!action) return std::unexpected(action.error());
  run.start_action = std::move(*action);
  return run;
}

// Copies the four required strings into a new JSON object. Only run_id must also be non-empty;
// purpose, input and target may be empty strings.
std::expected<Json, ApiError> read_candidate(const HttpRequest& request) {
  auto body = read_object_body(request.body, false);
  if (!body) return std::unexpected(body.error());
  Json candidate = Json::object();
  for (const char* key : {"run_id", "purpose", "input", "target"}) {
    auto value = required_string(*body, key);
    if (!value) return std::unexpected(value.error());
    candidate[key] = std::move(*value);
  }
  if (candidate["run_id"].get_ref<const std::string&>().empty()) {
    return std::unexpected(invalid_body("run_id must not be empty"));
  }
  auto signal = optional_string(*body, "user_signal");
  if (!signal) return std::unexpected(signal.error());
  // user_signal is optional, but when given it must be exactly "like" or "dislike".
  if (*signal) {
    if (**signal != "like" && **signal != "dislike") {
      return std::unexpected(invalid_body("user_signal must be like or dislike"));
    }
    candidate["user_signal"] = **signal;
  }
  // episode is copied as whatever JSON value it holds, with no type check.
  if (auto episode = optional_value(*body, "episode")) candidate["episode"] = std::move(*episode);
  return candidate;
}

}  // namespace

HttpReply create_run(const EndpointCall& call) {
  auto run = read_new_run(call.request);
  if (!run) return error_reply(run.error());
  RunStart started;
  // create_run fills `started`. The driver starts the run only when the state accepted it and a
  // driver is set; without a driver the run is recorded but never started.
  auto accepted = call.state.create_run(call.user_id, *run, started);
  if (accepted && call.driver) call.driver->start(started);
  return reply_from(accepted, 201);
}

HttpReply get_run(const EndpointCall& call) { return reply_from(call.state.get_run(call.user_id, call.id)); }

HttpReply cancel_run(const EndpointCall& call) {
  auto outcome = call.state.cancel_run(call.user_id, call.id);
  if (!outcome) return error_reply(outcome.error());
  // The driver is told to cancel only when the run was still active. Either way the reply is 200
  // with the record.
  if (outcome->was_active && call.driver) call.driver->cancel(call.id);
  return json_reply(200, outcome->record);
}

HttpReply create_candidate(const EndpointCall& call) {
  auto candidate = read_candidate(call.request);
  if (!candidate) return error_reply(candidate.error());
  return reply_from(call.state.create_candidate(call.user_id, *candidate), 201);
}

}  // namespace orvex::service
