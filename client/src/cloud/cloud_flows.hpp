// The core's AccountFlows port: the account's bodies from AccountService,
// the run and learning bodies from a RunFlows.
#pragma once

#include "cloud/account_service.hpp"
#include "cloud/run_flows.hpp"

namespace orvex::client::cloud {

// Implements the AccountFlows port by delegation only: every override passes its arguments
// unchanged to one of two referenced objects and returns that object's result, adding no locking,
// checks or state of its own.
class CloudFlows : public AccountFlows {
 public:
  // Holds references, not copies, so the AccountService and RunFlows handed in must outlive this
  // object.
  CloudFlows(AccountService& account, RunFlows& runs) : account_(account), runs_(runs) {}

  // The four account commands here and below, register_account through register_device, go to the
  // AccountService.
  FlowResult register_account(AppState& state, const std::string& email, const std::string& password) override {
    return account_.register_account(state, email, password);
  }
  FlowResult sign_in(AppState& state, const std::string& email, const std::string& password,
                     const std::string& success_message) override {
    return account_.sign_in(state, email, password, success_message);
  }
  FlowResult confirm_email_verification_code(AppState& state, const std::string& code) override {
    return account_.confirm_email_verification_code(state, code);
  }
  FlowResult register_device(AppState& state) override { return account_.register_device(state); }
  // From here on, run starts, agent tasks and the three learning calls go to the RunFlows,
  // including the file draft read by relative path.
  FlowResult start_run_core(AppState& state, const std::string& message,
                            const std::optional<std::string>& start_action) override {
    return runs_.start_run_core(state, message, start_action);
  }
  FlowResult start_agent_task(AppState& state, const std::string& message,
                              const std::optional<std::string>& mode) override {
    return runs_.start_agent_task(state, message, mode);
  }
  FlowResult create_learning_candidate(AppState& state, const CandidateInput& input) override {
    return runs_.create_learning_candidate(state, input);
  }
  std::expected<std::string, std::string> draft_learning_episode(AppState& state) override {
    return runs_.draft_learning_episode(state);
  }
  std::expected<std::string, std::string> read_candidate_file_draft(AppState& state,
                                                                    const std::string& relative_path) override {
    return runs_.read_candidate_file_draft(state, relative_path);
  }

 private:
  AccountService& account_;
  RunFlows& runs_;
};

}  // namespace orvex::client::cloud
