// UI command bodies that live with the account, run and learning code and the
// server session. The dispatcher takes their arguments and hands them in;
// each takes the AppState lock itself for short steps only. A failure is the
// text the front end shows.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "protocol/json.hpp"

namespace orvex::client {

class AppState;

using FlowResult = std::expected<void, std::string>;

struct CandidateInput {
  std::string purpose;
  std::string model_input;
  std::string expected_output;
  protocol::Json episode;
  std::optional<std::string> user_signal;
};

// Commands answered with a status snapshot on success.
class AccountFlows {
 public:
  virtual ~AccountFlows() = default;
  virtual FlowResult register_account(AppState& state, const std::string& email, const std::string& password) = 0;
  virtual FlowResult sign_in(AppState& state, const std::string& email, const std::string& password,
                             const std::string& success_message) = 0;
  virtual FlowResult confirm_email_verification_code(AppState& state, const std::string& code) = 0;
  // Registers this device for the signed-in user (or keeps its remembered
  // client) and stores the client id; used once the service counts the
  // e-mail address as verified.
  virtual FlowResult register_device(AppState& state) = 0;
  virtual FlowResult start_run_core(AppState& state, const std::string& message,
                                    const std::optional<std::string>& start_action) = 0;
  virtual FlowResult start_agent_task(AppState& state, const std::string& message,
                                      const std::optional<std::string>& mode) = 0;
  virtual FlowResult create_learning_candidate(AppState& state, const CandidateInput& input) = 0;
  // The episode draft object as JSON text.
  virtual std::expected<std::string, std::string> draft_learning_episode(AppState& state) = 0;
  // The workspace file's text.
  virtual std::expected<std::string, std::string> read_candidate_file_draft(AppState& state,
                                                                            const std::string& relative_path) = 0;
};

// The connect flow: health check, credential, runtime child, WebSocket
// authentication, session. Sets the status fields itself; success means the
// runtime is ready and the session authenticated.
class SessionConnector {
 public:
  virtual ~SessionConnector() = default;
  virtual FlowResult connect_session(AppState& state) = 0;
};

// The native folder picker; none when the user cancels or it fails.
class FolderPicker {
 public:
  virtual ~FolderPicker() = default;
  virtual std::optional<std::string> pick_folder(const std::string& title) = 0;
};

}  // namespace orvex::client
