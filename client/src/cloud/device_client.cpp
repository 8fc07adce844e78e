/*
 * Makes sure this computer has a usable device client with the service before device registration
 * finishes. ensure_device_client first tries the remembered client id, but only when the vault
 * still holds its credential, and asks the service whether that client is active. Only a
 * verified-email refusal or an unreachable service ends the call there; any other failure drops
 * the vault entry and falls through to registering a new client. A new client's credential goes
 * straight into the vault and its copy in memory is wiped; the id is returned for the caller to
 * store.
 */
#include "cloud/device_client.hpp"

#include "cloud/reply_bodies.hpp"
#include "cloud/status_text.hpp"
#include "config/server_url.hpp"
#include "platform/secret_wipe.hpp"

namespace orvex::client::cloud {
namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// GET /v1/clients/{id}: success only when the service calls the client active.
std::expected<void, ServiceError> check_client(const DeviceClientRequest& request, const std::string& client_id,
                                               const ServiceLimits& limits) {
  ServiceRequest call{HttpMethod::Get, request.base_url, "/v1/clients/" + encode_path_segment(client_id),
                      request.session_token};
  // Only a 403 body is read, because only there does the verification marker decide the error
  // text.
  call.read_error_body = [](int status) { return status == 403; };
  auto answer = exchange(call, limits);
  if (!answer) return std::unexpected(answer.error());
  if (answer->status == 403) {
    return std::unexpected(bad_response(contains(answer->body, kEmailNotVerified) ? std::string(kEmailNotVerified)
                                                                                  : "client forbidden"));
  }
  if (answer->status == 404) return std::unexpected(bad_response("client not found"));
  if (!is_success(answer->status)) {
    return std::unexpected(status_error("get client status {}", answer->status, StatusForm::Number));
  }
  auto status = read_client_status(answer->body);
  if (!status) return std::unexpected(bad_response(status.error()));
  if (*status != "active") return std::unexpected(bad_response("client not active"));
  return {};
}

// POST /v1/clients with the device label when there is one.
std::expected<NewClient, ServiceError> create_client(const DeviceClientRequest& request, const ServiceLimits& limits) {
  auto body = protocol::Json::object();
  if (request.device_label) body["device_label"] = *request.device_label;
  ServiceRequest call{HttpMethod::Post, request.base_url, "/v1/clients", request.session_token, std::move(body)};
  // Every error body is read so that a 403 carrying the verification marker can be told apart from
  // other refusals.
  call.read_error_body = [](int) { return true; };
  auto answer = exchange(call, limits);
  if (!answer) return std::unexpected(answer.error());
  if (!is_success(answer->status)) {
    if (answer->status == 403 && contains(answer->body, kEmailNotVerified)) {
      return std::unexpected(bad_response(std::string(kEmailNotVerified)));
    }
    return std::unexpected(status_error("create client status {}", answer->status, StatusForm::Number));
  }
  auto created = read_new_client(answer->body);
  // The reply body carries the new credential, so it is wiped as soon as it has been parsed,
  // before either result is returned.
  platform::wipe_secret(answer->body);
  if (!created) return std::unexpected(bad_response(created.error()));
  return std::move(*created);
}

// The user's text of a failure; any mention of the verification marker
// becomes the marker alone.
std::string failure_text(const ServiceError& error) {
  auto text = service_error_text(error);
  return contains(text, kEmailNotVerified) ? std::string(kEmailNotVerified) : text;
}

}  // namespace

std::expected<std::string, std::string> ensure_device_client(const DeviceClientRequest& request, Vault& vault,
                                                             const ServiceLimits& limits) {
  if (request.client_id && vault_has_credential(vault, *request.client_id)) {
    auto checked = check_client(request, *request.client_id, limits);
    if (checked) return *request.client_id;
    if (checked.error().kind == ServiceError::Kind::Unreachable) return std::unexpected(failure_text(checked.error()));
    auto text = failure_text(checked.error());
    // For example, a 404 gives "client not found" and a non-active status gives "client not
    // active"; both fall past this test, so the stale vault entry is removed (its result ignored)
    // and a new client is created.
    if (text == kEmailNotVerified) return std::unexpected(text);
    (void)vault.remove(*request.client_id);
  }
  auto created = create_client(request, limits);
  if (!created) return std::unexpected(failure_text(created.error()));
  auto stored = vault_store(vault, created->client_id, created->credential);
  // The credential is wiped whether or not the store succeeded.
  platform::wipe_secret(created->credential);
  if (!stored) {
    if (std::holds_alternative<VaultEmptyInput>(stored.error())) return std::unexpected("empty credential");
    return std::unexpected(vault_error_text(std::get<std::string>(stored.error())));
  }
  return created->client_id;
}

}  // namespace orvex::client::cloud
