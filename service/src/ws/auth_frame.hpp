// The device client's "auth" frame, accepted only in its exact wire form:
// one compact JSON object with the keys client_credential, client_id, type
// ("auth") and v (the integer 1), in that order, nothing else.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace orvex::service {

struct AuthFrame {
  std::string client_id;
  std::string client_credential;
};

std::expected<AuthFrame, std::string> parse_auth_frame(std::string_view text);

}  // namespace orvex::service
