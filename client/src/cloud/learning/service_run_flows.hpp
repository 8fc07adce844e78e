// The run and learning UI command bodies over the service's HTTP API, as the
// account's flows expect them.
#pragma once

#include "cloud/learning/candidate_file.hpp"
#include "cloud/learning/episode_draft.hpp"
#include "cloud/run_flows.hpp"
#include "cloud/service_call.hpp"

namespace orvex::client::cloud {

class ServiceRunFlows final : public RunFlows {
 public:
  explicit ServiceRunFlows(ServiceLimits limits = {}, DraftLimits draft = {}, CandidateFileLimits file = {})
      : limits_(limits), draft_(draft), file_(file) {}

  FlowResult start_run_core(AppState& state, const std::string& message,
                            const std::optional<std::string>& start_action) override;
  FlowResult start_agent_task(AppState& state, const std::string& message,
                              const std::optional<std::string>& mode) override;
  FlowResult create_learning_candidate(AppState& state, const CandidateInput& input) override;
  std::expected<std::string, std::string> draft_learning_episode(AppState& state) override;
  std::expected<std::string, std::string> read_candidate_file_draft(AppState& state,
                                                                    const std::string& relative_path) override;

 private:
  ServiceLimits limits_;
  DraftLimits draft_;
  CandidateFileLimits file_;
};

}  // namespace orvex::client::cloud
