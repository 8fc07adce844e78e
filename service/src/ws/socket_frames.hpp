// What travels between the WebSocket connections and the rest of the
// service: frames to send, frames received, and the connection handle the
// network layer gives the hub.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace orvex::service {

struct OutgoingFrame {
  enum class Kind { kText, kBinary, kPing, kClose, kDrop };
  Kind kind = Kind::kText;
  std::string data;                  // text, binary bytes or ping payload
  std::uint16_t close_code = 1000;   // kClose

  static OutgoingFrame text(std::string text) { return {Kind::kText, std::move(text), 1000}; }
  static OutgoingFrame json(const nlohmann::json& frame);
  static OutgoingFrame binary(std::string bytes) { return {Kind::kBinary, std::move(bytes), 1000}; }
  static OutgoingFrame ping(std::string payload = {}) { return {Kind::kPing, std::move(payload), 1000}; }
  static OutgoingFrame close(std::uint16_t code) { return {Kind::kClose, {}, code}; }
  // The socket is closed at once, without a closing handshake.
  static OutgoingFrame drop() { return {Kind::kDrop, {}, 1000}; }
};

struct ReceivedFrame {
  std::uint64_t connection = 0;
  std::string client_id;  // empty before the connection was admitted
  std::string text;       // the message's bytes as received
  bool binary = false;
  std::chrono::steady_clock::time_point received;
};

// One open WebSocket connection. `send` may be called from any thread; the
// frames go out in the order of the calls, one write at a time.
class SocketPort {
 public:
  virtual ~SocketPort() = default;
  virtual void send(OutgoingFrame frame) = 0;
};

}  // namespace orvex::service
