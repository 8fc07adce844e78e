// Device clients and workspaces.
#include "protocol/ulid.hpp"
#include "state/service_state.hpp"

namespace orvex::service {

namespace {

// device_label is written as JSON null when it is absent.
Json client_json(const ClientRecord& client) {
  Json body{{"client_id", client.id}, {"status", client.status}};
  body["device_label"] = client.device_label ? Json(*client.device_label) : Json(nullptr);
  return body;
}

}  // namespace

Reply ServiceState::get_client(const std::string& user_id, const std::string& client_id) const {
  std::lock_guard lock(mutex_);
  // The verification check comes before the lookup.
  if (auto missing = verification_missing(user_id)) return std::unexpected(*missing);
  auto found = data_.clients.find(client_id);
  // A client owned by another user gets the same 404 as an unknown id.
  if (found == data_.clients.end() || found->second.user_id != user_id) {
    return std::unexpected(ApiError{404, "client not found", ""});
  }
  return client_json(found->second);
}

Reply ServiceState::create_client(const std::string& user_id, const std::optional<std::string>& device_label) {
  std::lock_guard lock(mutex_);
  if (auto missing = verification_missing(user_id)) return std::unexpected(*missing);
  // The credential appears only in this reply; the record keeps just its digest.
  std::string credential = random_hex(32);
  ClientRecord client{protocol::new_prefixed_id("cli_"), user_id, secret_digest(credential), device_label, "active"};
  data_.clients[client.id] = client;
  persist();
  Json body = client_json(client);
  body["client_credential"] = credential;  // answered once, never kept
  return body;
}

bool ServiceState::verify_client(const std::string& client_id, const std::string& credential) const {
  // The digest is computed before the lock is taken. Only clients whose status is "active" pass,
  // and the comparison goes through same_secret.
  std::string digest = secret_digest(credential);
  std::lock_guard lock(mutex_);
  auto found = data_.clients.find(client_id);
  return found != data_.clients.end() && found->second.status == "active" &&
         same_secret(found->second.credential_digest, digest);
}

Reply ServiceState::create_workspace(const std::string& user_id, const std::string& display_name) {
  std::lock_guard lock(mutex_);
  // The new workspace gets a "ws_" id and starts with zero conversation turns.
  WorkspaceRecord workspace{protocol::new_prefixed_id("ws_"), user_id, display_name, 0};
  data_.workspaces[workspace.id] = workspace;
  persist();
  return Json{{"workspace_id", workspace.id}, {"display_name", display_name}, {"status", "active"}};
}

Reply ServiceState::clear_conversation(const std::string& user_id, const std::string& workspace_id) {
  std::lock_guard lock(mutex_);
  auto found = data_.workspaces.find(workspace_id);
  // A workspace owned by another user gets the same 404 as a missing one.
  if (found == data_.workspaces.end() || found->second.user_id != user_id) {
    return std::unexpected(ApiError{404, "workspace not found", ""});
  }
  // The reply reports how many turns were cleared: 7 turns give {"deleted": 7} and reset the count
  // to 0.
  std::uint64_t deleted = found->second.conversation_turns;
  found->second.conversation_turns = 0;
  persist();
  return Json{{"deleted", deleted}};
}

}  // namespace orvex::service
