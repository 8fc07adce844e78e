// The service's state behind one mutex: accounts, tokens, e-mail codes,
// device clients, workspaces, runs and learning candidates. Every operation
// answers the reply record of its endpoint or an ApiError, and writes the
// state file (when there is one) after each change.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/agent_ports.hpp"
#include "api/api_error.hpp"
#include "state/records.hpp"

namespace orvex::service {

struct StateSettings {
  PasswordCost password_cost;
  std::chrono::milliseconds email_code_ttl{std::chrono::minutes(10)};
  std::chrono::milliseconds email_code_cooldown{std::chrono::seconds(60)};
  int email_code_attempts = 5;  // wrong guesses before a code is dropped
  bool require_email_verification = true;
  bool registration_open = true;
  bool runs_driven = false;  // a run driver takes every new run ("orchestration_started")
  std::optional<std::filesystem::path> state_file;
  std::function<void(const std::string&)> log;  // one line of the service's log
};

struct NewRun {
  std::string client_id;
  std::string workspace_id;
  std::string message;
  std::optional<std::string> start_action;
};

struct CancelOutcome {
  Json record;
  bool was_active = false;  // the run was queued, running or awaiting the client
};

using Reply = std::expected<Json, ApiError>;

class ServiceState final : public RunBook {
 public:
  explicit ServiceState(StateSettings settings);

  // Reads the state file when there is one; a missing file is an empty state.
  std::expected<void, std::string> load();
  // A verified account with this password, created or reset.
  void seed_user(const std::string& email, const std::string& password);

  Reply register_user(const std::string& email, const std::string& password);
  Reply login(const std::string& email, const std::string& password);
  std::optional<std::string> user_for_token(std::string_view token) const;
  Reply me(const std::string& user_id) const;

  Reply request_email_code(const std::string& user_id);
  Reply confirm_email_code(const std::string& user_id, const std::string& code);

  Reply get_client(const std::string& user_id, const std::string& client_id) const;
  Reply create_client(const std::string& user_id, const std::optional<std::string>& device_label);
  bool verify_client(const std::string& client_id, const std::string& credential) const;

  Reply create_workspace(const std::string& user_id, const std::string& display_name);
  Reply clear_conversation(const std::string& user_id, const std::string& workspace_id);

  // The accepted record {run_id, status}; `started` receives what the driver needs.
  Reply create_run(const std::string& user_id, const NewRun& run, RunStart& started);
  Reply get_run(const std::string& user_id, const std::string& run_id) const;
  std::expected<CancelOutcome, ApiError> cancel_run(const std::string& user_id, const std::string& run_id);
  void update_run(const std::string& run_id, const Json& fields) override;

  Reply create_candidate(const std::string& user_id, const Json& candidate);

  void set_registration_open(bool open);
  void set_email_send_failure(bool failing);
  std::vector<IssuedCode> issued_codes() const;
  std::optional<Json> run_record(const std::string& run_id) const;

 private:
  const UserRecord* user(const std::string& user_id) const;
  std::optional<ApiError> verification_missing(const std::string& user_id) const;
  void persist();  // with mutex_ held
  void log(const std::string& line) const;

  StateSettings settings_;
  mutable std::mutex mutex_;
  StateData data_;
  std::map<std::string, EmailCode> email_codes_;  // by user id
  std::vector<IssuedCode> issued_codes_;
  bool email_send_fails_ = false;
};

}  // namespace orvex::service
