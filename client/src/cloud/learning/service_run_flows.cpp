#include "cloud/learning/service_run_flows.hpp"

#include "cloud/learning/candidate_submit.hpp"
#include "cloud/runs/run_start.hpp"

namespace orvex::client::cloud {

FlowResult ServiceRunFlows::start_run_core(AppState& state, const std::string& message,
                                           const std::optional<std::string>& start_action) {
  return cloud::start_run_core(state, message, start_action, limits_);
}

FlowResult ServiceRunFlows::start_agent_task(AppState& state, const std::string& message,
                                             const std::optional<std::string>& mode) {
  return cloud::start_agent_task(state, message, mode, limits_);
}

FlowResult ServiceRunFlows::create_learning_candidate(AppState& state, const CandidateInput& input) {
  return submit_learning_candidate(state, input, limits_);
}

std::expected<std::string, std::string> ServiceRunFlows::draft_learning_episode(AppState& state) {
  return cloud::draft_learning_episode(state, draft_);
}

std::expected<std::string, std::string> ServiceRunFlows::read_candidate_file_draft(AppState& state,
                                                                                   const std::string& relative_path) {
  return read_candidate_file(state, relative_path, file_);
}

}  // namespace orvex::client::cloud
