// Why opening and authenticating the service WebSocket failed.
#pragma once

#include <string>
#include <variant>

namespace orvex::client::session {

namespace connect_error {
struct Connect { std::string text; };
struct AuthFailed {};
struct AlreadyConnected {};
struct Protocol { std::string text; };
}  // namespace connect_error

using ConnectError = std::variant<connect_error::Connect, connect_error::AuthFailed,
                                  connect_error::AlreadyConnected, connect_error::Protocol>;

// "connect: …", "auth_error", "already_connected" or "protocol: …".
std::string connect_error_text(const ConnectError& error);

}  // namespace orvex::client::session
