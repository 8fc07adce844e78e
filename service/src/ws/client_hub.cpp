/*
 * Tracks device WebSocket connections for the service and its tests. The network side calls
 * attach, then on_message for each message, then detach. The first message of each connection is
 * answered once, either by the next scripted FirstReply or by parsing the auth frame and checking
 * the credential, and an admitted connection is then mapped by client id. Later text messages of
 * an admitted client are parsed and pushed to every live inbox opened for that id. Every message
 * is also logged in received_ with a parallel taken_ flag, and each change notifies changed_ so
 * waiting test calls recheck their conditions.
 */
#include "ws/client_hub.hpp"

#include "protocol/json_reader.hpp"
#include "ws/auth_frame.hpp"
#include "ws/frame_inbox.hpp"

namespace orvex::service {

namespace {

// The client id an auth frame names, read leniently (for scripted admissions).
std::string named_client(const std::string& text) {
  // Yields an empty string when the text does not parse as an object or client_id is missing or
  // not a string.
  auto value = protocol::read_json(text, 8);
  if (value && value->is_object()) {
    auto found = value->find("client_id");
    if (found != value->end() && found->is_string()) return found->get<std::string>();
  }
  return {};
}

}  // namespace

ClientHub::ClientHub(CredentialCheck check, LogLine log) : check_(std::move(check)), log_(std::move(log)) {}

ClientHub::~ClientHub() = default;

// Ids start at 1 and only grow, so the ordered connections_ map keeps connections in opening
// order, which send_to_latest relies on.
std::uint64_t ClientHub::attach(std::weak_ptr<SocketPort> port) {
  std::lock_guard lock(mutex_);
  std::uint64_t id = next_id_++;
  connections_[id] = Connection{std::move(port), false, {}};
  return id;
}

void ClientHub::detach(std::uint64_t connection) {
  {
    std::lock_guard lock(mutex_);
    auto found = connections_.find(connection);
    if (found == connections_.end()) return;
    // The client id is erased only while this connection still owns it; a scripted admission can
    // map the same id to a later connection, and that mapping must survive this detach.
    auto owner = client_connections_.find(found->second.client_id);
    if (owner != client_connections_.end() && owner->second == connection) client_connections_.erase(owner);
    connections_.erase(found);
  }
  // Notified after the lock is released; await_client and await_frame then re-evaluate their
  // conditions.
  changed_.notify_all();
}

void ClientHub::on_message(std::uint64_t connection, std::string text, bool binary) {
  std::unique_lock lock(mutex_);
  auto found = connections_.find(connection);
  if (found == connections_.end()) return;
  Connection& state = found->second;
  // Every message is logged before any answer, the first and binary ones included, so tests can
  // see what a refused client sent.
  received_.push_back(ReceivedFrame{connection, state.client_id, text, binary, std::chrono::steady_clock::now()});
  taken_.push_back(false);
  // answered is set before answering, so only the very first message reaches answer_first whatever
  // its outcome; a refused connection's later messages are only logged, since its client_id stays
  // empty.
  if (!state.answered) {
    state.answered = true;
    answer_first(connection, state, text, binary);
  } else if (!state.client_id.empty() && !binary) {
    // Copied because the lock is released next and a concurrent detach may erase the connection
    // that state refers to.
    std::string client_id = state.client_id;
    // deliver_to_inboxes locks mutex_ itself and std::mutex is not recursive, so it must be called
    // unlocked.
    lock.unlock();
    deliver_to_inboxes(client_id, text);
    lock.lock();
  }
  lock.unlock();
  changed_.notify_all();
}

// Runs with mutex_ held, so the first reply's frames are sent under the lock.
void ClientHub::answer_first(std::uint64_t id, Connection& connection, const std::string& text, bool binary) {
  auto port = connection.port.lock();
  if (!port) return;
  // A scripted reply takes precedence over the credential check; kDrop still sends its drop frame,
  // and only kSilent sends nothing.
  if (!scripted_.empty()) {
    FirstReply reply = std::move(scripted_.front());
    scripted_.pop_front();
    if (reply.admit) admit(id, connection, named_client(text));
    if (reply.kind != FirstReply::Kind::kSilent) port->send(std::move(reply.frame));
    return;
  }
  // Refusals come in a set order: an unparsable or binary frame gets a bye with reason
  // invalid_auth_frame then close 1008, a failed credential gets auth_error then close 1008, and
  // an id already admitted elsewhere gets only close 4009 and is not admitted.
  auto auth = binary ? std::unexpected(std::string("binary message")) : parse_auth_frame(text);
  if (!auth) {
    log_("websocket auth frame refused: " + auth.error());
    port->send(OutgoingFrame::json({{"type", "bye"}, {"reason", "invalid_auth_frame"}, {"v", 1}}));
    port->send(OutgoingFrame::close(1008));
    return;
  }
  if (!check_(auth->client_id, auth->client_credential)) {
    port->send(OutgoingFrame::json({{"type", "auth_error"}, {"v", 1}}));
    port->send(OutgoingFrame::close(1008));
    return;
  }
  if (client_connections_.contains(auth->client_id)) {
    port->send(OutgoingFrame::close(4009));
    return;
  }
  admit(id, connection, auth->client_id);
  port->send(OutgoingFrame::json({{"type", "auth_ok"}, {"v", 1}}));
}

void ClientHub::admit(std::uint64_t id, Connection& connection, const std::string& client_id) {
  connection.client_id = client_id;
  client_connections_[client_id] = id;
}

void ClientHub::deliver_to_inboxes(const std::string& client_id, const std::string& text) {
  {
    std::lock_guard lock(mutex_);
    // Checked first so that frames for a client with no inboxes are never parsed.
    if (!inboxes_.contains(client_id)) return;
  }
  auto frame = protocol::read_json(text, 256);
  if (!frame || !frame->is_object()) return;
  std::vector<std::shared_ptr<InboxQueue>> queues;
  {
    std::lock_guard lock(mutex_);
    auto [begin, end] = inboxes_.equal_range(client_id);
    // Inboxes whose QueueInbox has been destroyed have expired and are pruned here as frames
    // arrive.
    for (auto it = begin; it != end;) {
      if (auto queue = it->second.lock()) {
        queues.push_back(std::move(queue));
        ++it;
      } else {
        it = inboxes_.erase(it);
      }
    }
  }
  // Pushed after the hub lock is released; each queue takes its own lock.
  for (auto& queue : queues) queue->push(*frame);
}

// Expects the caller to hold mutex_; returns null when the id is not admitted or its socket is
// gone.
std::shared_ptr<SocketPort> ClientHub::port_of_client(const std::string& client_id) const {
  auto owner = client_connections_.find(client_id);
  if (owner == client_connections_.end()) return nullptr;
  auto connection = connections_.find(owner->second);
  return connection == connections_.end() ? nullptr : connection->second.port.lock();
}

bool ClientHub::send_frame(const std::string& client_id, const Json& frame) {
  return send(client_id, OutgoingFrame::json(frame));
}

std::unique_ptr<FrameInbox> ClientHub::open_inbox(const std::string& client_id) {
  auto queue = std::make_shared<InboxQueue>();
  std::lock_guard lock(mutex_);
  inboxes_.emplace(client_id, queue);
  return std::make_unique<QueueInbox>(std::move(queue));
}

void ClientHub::script_first_reply(FirstReply reply) {
  std::lock_guard lock(mutex_);
  scripted_.push_back(std::move(reply));
}

bool ClientHub::send(const std::string& client_id, OutgoingFrame frame) {
  std::shared_ptr<SocketPort> port;
  {
    std::lock_guard lock(mutex_);
    port = port_of_client(client_id);
  }
  if (!port) return false;
  port->send(std::move(frame));
  return true;
}

bool ClientHub::send_to_latest(OutgoingFrame frame) {
  std::shared_ptr<SocketPort> port;
  {
    std::lock_guard lock(mutex_);
    // Walks from the highest id down, skipping connections whose port has expired.
    for (auto it = connections_.rbegin(); it != connections_.rend() && !port; ++it) port = it->second.port.lock();
  }
  if (!port) return false;
  port->send(std::move(frame));
  return true;
}

std::optional<ReceivedFrame> ClientHub::await_frame(const std::function<bool(const ReceivedFrame&)>& match,
                                                    std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_lock lock(mutex_);
  std::optional<ReceivedFrame> found;
  // The predicate runs under mutex_ on each wakeup; the first untaken match is marked taken so no
  // later await_frame returns it again. On timeout found stays empty.
  changed_.wait_until(lock, deadline, [&] {
    for (std::size_t i = 0; i < received_.size(); ++i) {
      if (!taken_[i] && match(received_[i])) {
        taken_[i] = true;
        found = received_[i];
        return true;
      }
    }
    return false;
  });
  return found;
}

std::vector<ReceivedFrame> ClientHub::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

bool ClientHub::await_client(const std::string& client_id, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // True as soon as the id is admitted, a scripted admission included.
  return changed_.wait_for(lock, timeout, [&] { return client_connections_.contains(client_id); });
}

bool ClientHub::is_connected(const std::string& client_id) const {
  std::lock_guard lock(mutex_);
  return client_connections_.contains(client_id);
}

std::size_t ClientHub::open_connections() const {
  std::lock_guard lock(mutex_);
  return connections_.size();
}

}  // namespace orvex::service
