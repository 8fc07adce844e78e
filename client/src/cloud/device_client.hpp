// The device client: this computer registered with the service under the
// signed-in user, its client id remembered by the caller and its credential
// kept only in the vault.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "cloud/service_call.hpp"
#include "ports/vault.hpp"

namespace orvex::client::cloud {

inline constexpr std::string_view kEmailNotVerified = "email_not_verified";

struct DeviceClientRequest {
  std::string base_url{};
  std::string session_token{};
  std::optional<std::string> client_id{};     // the remembered client, if any
  std::optional<std::string> device_label{};  // sent as `device_label` when given
};

// Keeps the remembered client when its credential is in the vault and the
// service calls it "active"; otherwise registers a new client and stores its
// credential. Answers the client id to use; error: the text for the user
// ("email_not_verified", "empty credential", "vault: …" or a service error's
// text). Changes nothing but the vault; the caller stores the id.
//
// A check that gets no answer at all ends the call unreachable, keeping the
// remembered entry: a registration would need the same service.
std::expected<std::string, std::string> ensure_device_client(const DeviceClientRequest& request, Vault& vault,
                                                             const ServiceLimits& limits = {});

}  // namespace orvex::client::cloud
