// A tiny HTTP/1.1 and WebSocket client on plain POSIX sockets, so the
// contract tests talk to the service through a real socket without Beast.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

struct ssl_st;
struct ssl_ctx_st;

namespace orvex::service::testing {

using Json = nlohmann::json;
using namespace std::chrono_literals;

struct RawReply {
  int status = 0;  // 0: no answer (closed or timed out)
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  std::optional<std::string> header(std::string_view name) const;
  Json json() const;  // discarded when the body is not JSON
};

class RawConnection {
 public:
  explicit RawConnection(std::uint16_t port);
  // Over TLS, verifying the server against `trusted_ca_pem` and the address 127.0.0.1.
  RawConnection(std::uint16_t port, const std::string& trusted_ca_pem);
  ~RawConnection();
  RawConnection(RawConnection&& other) noexcept;
  RawConnection(const RawConnection&) = delete;

  bool connected() const { return fd_ >= 0; }
  bool send(std::string_view bytes);
  // One reply: status line, headers and a Content-Length body.
  RawReply read_reply(std::chrono::milliseconds timeout = 5s);
  // Whatever arrives until the peer closes or `timeout` passes.
  std::string read_all(std::chrono::milliseconds timeout);
  // True when the peer closed (end of stream or reset) within `timeout`.
  bool closed_by_peer(std::chrono::milliseconds timeout);
  int fd() const { return fd_; }
  bool ended() const { return ended_; }  // the peer closed or reset the connection

  // Raw bytes, for the WebSocket framing.
  std::optional<std::string> read_exact(std::size_t count, std::chrono::milliseconds timeout);

 private:
  bool fill(std::chrono::milliseconds timeout);  // appends to buffer_; false on end, error or timeout
  ssize_t receive(char* into, std::size_t size);
  int fd_ = -1;
  ssl_ctx_st* tls_context_ = nullptr;
  ssl_st* tls_ = nullptr;
  bool ended_ = false;
  std::string buffer_;
};

std::string request_text(std::string_view method, std::string_view target, std::string_view body,
                         const std::vector<std::pair<std::string, std::string>>& headers = {});

// One request on a fresh connection.
RawReply http_call(std::uint16_t port, std::string_view method, std::string_view target, std::string_view body = {},
                   const std::vector<std::pair<std::string, std::string>>& headers = {});

struct WsMessage {
  enum class Kind { kText, kBinary, kClose, kPing, kPong, kEnd, kTimeout };
  Kind kind = Kind::kEnd;
  std::string data;
  std::uint16_t close_code = 0;
};

class RawWebSocket {
 public:
  // Opens `path` with the standard handshake; none when not upgraded.
  static std::optional<RawWebSocket> open(std::uint16_t port, std::string_view path = "/v1/clients/ws");
  static std::optional<RawWebSocket> open(RawConnection connection, std::string_view path = "/v1/clients/ws");

  bool send_text(std::string_view text) { return send_frame(0x1, text); }
  bool send_binary(std::string_view bytes) { return send_frame(0x2, bytes); }
  bool send_ping(std::string_view payload) { return send_frame(0x9, payload); }
  bool send_close(std::uint16_t code);
  WsMessage read(std::chrono::milliseconds timeout = 5s);
  // The next text message, skipping pings and pongs.
  std::optional<std::string> read_text(std::chrono::milliseconds timeout = 5s);

 private:
  explicit RawWebSocket(RawConnection connection) : connection_(std::move(connection)) {}
  bool send_frame(std::uint8_t opcode, std::string_view payload);
  RawConnection connection_;
};

// The auth frame as the client writes it.
std::string auth_frame(const std::string& client_id, const std::string& credential);

}  // namespace orvex::service::testing
