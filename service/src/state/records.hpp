// The records the service keeps in memory.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "state/secrets.hpp"

namespace orvex::service {

using Json = nlohmann::json;

struct UserRecord {
  std::string id;
  std::string email;
  PasswordHash password;
  bool email_verified = false;
};

// A pending e-mail code; not kept across restarts.
struct EmailCode {
  std::string code;
  std::chrono::steady_clock::time_point issued;
  std::chrono::steady_clock::time_point expires;
  int failed_attempts = 0;
};

struct ClientRecord {
  std::string id;
  std::string user_id;
  std::string credential_digest;  // SHA-256 of the credential; the credential itself is never kept
  std::optional<std::string> device_label;
  std::string status = "active";
};

struct WorkspaceRecord {
  std::string id;
  std::string user_id;
  std::string display_name;
  std::uint64_t conversation_turns = 0;  // runs started since the last clear
};

struct RunRecord {
  std::string user_id;
  Json body;  // the run record as its GET answers it
};

struct CandidateRecord {
  std::string id;
  std::string user_id;
  Json body;
};

// Everything kept across restarts, keyed by id.
struct StateData {
  std::map<std::string, UserRecord> users;
  std::map<std::string, std::string> token_users;  // token digest -> user id
  std::map<std::string, ClientRecord> clients;
  std::map<std::string, WorkspaceRecord> workspaces;
  std::map<std::string, RunRecord> runs;
  std::map<std::string, CandidateRecord> candidates;
};

// An e-mail code as it was "sent": what the test API reads instead of a mailbox.
struct IssuedCode {
  std::string email;
  std::string code;
};

}  // namespace orvex::service
