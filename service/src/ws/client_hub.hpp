// The WebSocket connections of device clients: the first message's check
// (or a scripted first reply), the admitted client of each connection, the
// log of received frames for tests, and the ClientLink the agent uses.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "agent/agent_ports.hpp"
#include "ws/first_reply.hpp"
#include "ws/socket_frames.hpp"

namespace orvex::service {

class InboxQueue;

class ClientHub final : public ClientLink {
 public:
  using CredentialCheck = std::function<bool(const std::string& client_id, const std::string& credential)>;
  using LogLine = std::function<void(const std::string&)>;

  ClientHub(CredentialCheck check, LogLine log);
  ~ClientHub() override;

  // Network side, called on the connection's thread.
  std::uint64_t attach(std::weak_ptr<SocketPort> port);
  void on_message(std::uint64_t connection, std::string text, bool binary);
  void detach(std::uint64_t connection);

  // ClientLink
  bool send_frame(const std::string& client_id, const Json& frame) override;
  std::unique_ptr<FrameInbox> open_inbox(const std::string& client_id) override;

  // Test side.
  void script_first_reply(FirstReply reply);  // used by the next connection, in order
  bool send(const std::string& client_id, OutgoingFrame frame);
  bool send_to_latest(OutgoingFrame frame);  // the most recently opened connection still open
  // The first received frame not taken before for which `match` holds; it is taken.
  std::optional<ReceivedFrame> await_frame(const std::function<bool(const ReceivedFrame&)>& match,
                                           std::chrono::milliseconds timeout);
  std::vector<ReceivedFrame> received() const;
  bool await_client(const std::string& client_id, std::chrono::milliseconds timeout);
  bool is_connected(const std::string& client_id) const;
  std::size_t open_connections() const;

 private:
  struct Connection {
    std::weak_ptr<SocketPort> port;
    bool answered = false;
    std::string client_id;  // set once admitted
  };

  void answer_first(std::uint64_t id, Connection& connection, const std::string& text, bool binary);
  void admit(std::uint64_t id, Connection& connection, const std::string& client_id);
  void deliver_to_inboxes(const std::string& client_id, const std::string& text);
  std::shared_ptr<SocketPort> port_of_client(const std::string& client_id) const;

  CredentialCheck check_;
  LogLine log_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t next_id_ = 1;
  std::map<std::uint64_t, Connection> connections_;
  std::map<std::string, std::uint64_t> client_connections_;  // admitted client id -> connection
  std::deque<FirstReply> scripted_;
  std::vector<ReceivedFrame> received_;
  std::vector<bool> taken_;
  std::multimap<std::string, std::weak_ptr<InboxQueue>> inboxes_;
};

}  // namespace orvex::service
