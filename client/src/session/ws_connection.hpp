// Opening the service WebSocket and authenticating on it. The connection it
// hands back is opaque here; only the session loop reads and writes it.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <string>

#include "session/connect_error.hpp"
#include "session/ws_target.hpp"

namespace orvex::client::session {

struct WsConnection;  // the stream and its io_context (ws_stream.hpp)

struct WsConnectionDeleter {
  void operator()(WsConnection* connection) const;
};
using WsConnectionPtr = std::unique_ptr<WsConnection, WsConnectionDeleter>;

struct ConnectLimits {
  std::chrono::milliseconds open{30'000};         // TCP, TLS and the upgrade
  std::chrono::milliseconds first_reply{30'000};  // the answer to "auth"
};

// Incoming messages larger than this are refused by the connection.
inline constexpr std::size_t kReadLimit = std::size_t{64} << 20;

// Opens the connection to `target` (TLS verified against the trust bundle
// for wss), sends the "auth" frame and judges the first reply.
std::expected<WsConnectionPtr, ConnectError> ws_connect_auth(const WsTarget& target, const std::string& client_id,
                                                             const std::string& credential,
                                                             const ConnectLimits& limits = {});

}  // namespace orvex::client::session
