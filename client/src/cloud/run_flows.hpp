// The run and learning UI command bodies, served by the runs and learning
// code; CloudFlows joins them with the account's into the core's port.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "ports/cloud_flows.hpp"

namespace orvex::client::cloud {

class RunFlows {
 public:
  virtual ~RunFlows() = default;
  virtual FlowResult start_run_core(AppState& state, const std::string& message,
                                    const std::optional<std::string>& start_action) = 0;
  virtual FlowResult start_agent_task(AppState& state, const std::string& message,
                                      const std::optional<std::string>& mode) = 0;
  virtual FlowResult create_learning_candidate(AppState& state, const CandidateInput& input) = 0;
  virtual std::expected<std::string, std::string> draft_learning_episode(AppState& state) = 0;
  virtual std::expected<std::string, std::string> read_candidate_file_draft(AppState& state,
                                                                            const std::string& relative_path) = 0;
};

}  // namespace orvex::client::cloud
