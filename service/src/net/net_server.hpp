// The network side of the service: one io_context thread accepting HTTP/1.1
// (with keep-alive) and WebSocket connections, over TLS when asked. Requests
// are handed on as plain values; nothing here knows the endpoints.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "http/message.hpp"
#include "tls/test_ca.hpp"
#include "ws/client_hub.hpp"

namespace orvex::service {

struct NetSettings {
  std::string host = "127.0.0.1";
  std::uint16_t port = 0;  // 0: an ephemeral port
  std::optional<TlsMaterial> tls;
  std::chrono::milliseconds request_timeout{std::chrono::seconds(30)};  // reading one request, writing one reply
  std::chrono::milliseconds stall_limit{std::chrono::minutes(10)};      // a stalled reply holds its connection
  std::size_t body_limit = 64u << 20;
  std::size_t header_limit = 64u << 10;
  std::size_t websocket_message_limit = 64u << 20;
};

struct NetHandlers {
  std::function<HttpReply(const HttpRequest&)> handle;
  std::function<std::optional<HttpReply>(const HttpRequest&)> admit_upgrade;
  std::string websocket_path;
  ClientHub* hub = nullptr;
};

class NetServer {
 public:
  static std::expected<std::unique_ptr<NetServer>, std::string> start(NetSettings settings, NetHandlers handlers);
  virtual ~NetServer() = default;

  virtual std::uint16_t port() const = 0;
  // Closes the listener and joins the thread; frames sent afterwards wait,
  // unsent, until the server is destroyed, which closes every connection.
  virtual void stop() = 0;
};

}  // namespace orvex::service
