// Sending a rated answer of a finished run to the service as a learning
// candidate.
#pragma once

#include <optional>
#include <string>

#include "cloud/service_call.hpp"
#include "ports/cloud_flows.hpp"
#include "state/app_state.hpp"

namespace orvex::client::cloud {

enum class UserSignal { None, Like, Dislike };

// Blank or none: None; exactly "like" or "dislike" after trimming; anything
// else fails with "invalid user_signal: {}".
std::expected<UserSignal, std::string> parse_user_signal(const std::optional<std::string>& text);

// The request body: episode (when not null), input, purpose, run_id, target
// (trimmed) and user_signal (when given), keys in bytewise order.
protocol::Json candidate_body(const std::string& run_id, const CandidateInput& input, UserSignal signal);

// On success the message is "Learning candidate saved…" for the signal; the
// phase and the health flag are not written.
FlowResult submit_learning_candidate(AppState& state, const CandidateInput& input, const ServiceLimits& limits);

}  // namespace orvex::client::cloud
