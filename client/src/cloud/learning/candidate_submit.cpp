/*
 * Builds and posts a learning candidate for the run last shown in the state. The inputs are copied
 * under one lock, the request is made with no lock held, and the saved message is written under a
 * second lock only after the service's reply parses.
 */
#include "cloud/learning/candidate_submit.hpp"

#include "cloud/reply_bodies.hpp"
#include "text/unicode.hpp"

namespace orvex::client::cloud {
namespace {

using protocol::Json;

std::string trimmed(std::string_view text) { return std::string(text::trim_unicode_white_space(text)); }

struct CandidateInputs {
  std::string base_url;
  std::optional<std::string> token;
  std::optional<std::string> run_id;  // set only for a run completed with its final text
};

CandidateInputs candidate_inputs(AppState& state) {
  auto s = state.lock();
  const RunView& run = s->run;
  // A run counts only when it completed with stop reason "final_text" and a run id that is not
  // blank; otherwise run_id stays empty and submission stops.
  const bool completed = run.status == "completed" && run.stop_reason == "final_text" && run.run_id &&
                         !text::trim_unicode_white_space(*run.run_id).empty();
  return {s->config.server_base_url, s->session_token, completed ? run.run_id : std::nullopt};
}

std::string saved_message(UserSignal signal) {
  switch (signal) {
    case UserSignal::Like: return "Learning candidate saved (like).";
    case UserSignal::Dislike: return "Learning candidate saved (dislike).";
    case UserSignal::None: break;
  }
  return "Learning candidate saved.";
}

}  // namespace

std::expected<UserSignal, std::string> parse_user_signal(const std::optional<std::string>& text) {
  if (!text) return UserSignal::None;
  const std::string signal = trimmed(*text);
  // A text of only white space counts as no signal rather than an invalid one.
  if (signal.empty()) return UserSignal::None;
  if (signal == "like") return UserSignal::Like;
  if (signal == "dislike") return UserSignal::Dislike;
  return std::unexpected("invalid user_signal: " + signal);
}

Json candidate_body(const std::string& run_id, const CandidateInput& input, UserSignal signal) {
  Json body{{"input", trimmed(input.model_input)},
            {"purpose", trimmed(input.purpose)},
            {"run_id", trimmed(run_id)},
            {"target", trimmed(input.expected_output)}};
  if (!input.episode.is_null()) body["episode"] = input.episode;
  if (signal != UserSignal::None) body["user_signal"] = signal == UserSignal::Like ? "like" : "dislike";
  return body;
}

FlowResult submit_learning_candidate(AppState& state, const CandidateInput& input, const ServiceLimits& limits) {
  // The signal is checked first, so "invalid user_signal: …" is reported even without a session or
  // a completed run.
  auto signal = parse_user_signal(input.user_signal);
  if (!signal) return std::unexpected(signal.error());
  const CandidateInputs inputs = candidate_inputs(state);
  if (!inputs.token) return std::unexpected("no USER_SESSION");
  if (!inputs.run_id) return std::unexpected("learning candidate requires a completed run");

  ServiceRequest request{HttpMethod::Post, inputs.base_url, "/v1/model-data/candidates/from-run", inputs.token,
                         candidate_body(*inputs.run_id, input, *signal)};
  // Every error body is read because candidate_refusal_text builds the user's text from the status
  // and the body.
  request.read_error_body = [](int) { return true; };
  auto answer = exchange(request, limits);
  if (!answer) return std::unexpected(service_error_text(answer.error()));
  if (!is_success(answer->status)) {
    return std::unexpected(service_error_text(bad_response(candidate_refusal_text(answer->status, answer->body))));
  }
  // A success status alone is not enough: a reply that does not parse fails without the message
  // being set.
  auto decoded = read_candidate_saved(answer->body);
  if (!decoded) return std::unexpected(service_error_text(bad_response(decoded.error())));

  state.lock()->message = saved_message(*signal);
  return {};
}

}  // namespace orvex::client::cloud
