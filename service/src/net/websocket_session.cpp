// WebSocket sessions of device clients: the upgrade, a read loop handing
// every message to the hub, and a write queue with one write in flight.
#include <deque>

#include "net/beast_parts.hpp"

namespace orvex::service::net {

namespace {

// One upgraded connection. It stays alive only while one of its pending handlers holds a shared
// pointer; the hub gets just a weak pointer. send() posts to the stream's executor, where every
// completion handler also runs, so the queue and flags need no lock.
template <class Stream>
class WebSocketSession final : public SocketPort, public std::enable_shared_from_this<WebSocketSession<Stream>> {
 public:
  WebSocketSession(Stream stream, const ServerShared& shared) : ws_(std::move(stream)), shared_(shared) {}

  // The hub holds only a weak pointer, so the session can die while still attached. Detaching here
  // stops the hub from keeping an id with no session behind it.
  ~WebSocketSession() override {
    if (attached_) shared_.handlers.hub->detach(id_);
  }

  void run(UpgradeRequest request) {
    // The WebSocket timeout options take over from the TCP stream's own timer, so that timer is
    // switched off. The handshake is limited to request_timeout. Idle time is unlimited and no
    // pings are sent automatically: pings go out only as queued kPing frames.
    beast::get_lowest_layer(ws_).expires_never();
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = shared_.settings.request_timeout;
    timeouts.idle_timeout = websocket::stream_base::none();
    timeouts.keep_alive_pings = false;
    ws_.set_option(timeouts);
    // A message over this limit makes the read fail, which ends the session.
    ws_.read_message_max(shared_.settings.websocket_message_limit);
    ws_.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& response) { response.set(http::field::server, "orvex-service"); }));
    // If the handshake fails, this handler drops the last reference, and the session is destroyed
    // without ever being attached.
    ws_.async_accept(request, [self = this->shared_from_this()](beast::error_code error) {
      if (error) return;
      self->id_ = self->shared_.handlers.hub->attach(self->weak_from_this());
      self->attached_ = true;
      self->read();
    });
  }

  void send(OutgoingFrame frame) override {
    asio::post(ws_.get_executor(), [self = this->shared_from_this(), frame = std::move(frame)]() mutable {
      self->queue_.push_back(std::move(frame));
      // Only one write may be in flight at a time. While one is pending, its completion handler
      // picks up the next frame.
      if (!self->writing_) self->write_next();
    });
  }

 private:
  void read() {
    ws_.async_read(buffer_, [self = this->shared_from_this()](beast::error_code error, std::size_t) {
      // Any read error, such as the peer closing, an oversized message or a drop, detaches the
      // session and stops reading.
      if (error) return self->end();
      std::string text = beast::buffers_to_string(self->buffer_.data());
      // The buffer is emptied completely so that the next message starts fresh.
      self->buffer_.consume(self->buffer_.size());
      // got_text() gives the opcode of the message just read, so the last argument is true for
      // binary messages.
      self->shared_.handlers.hub->on_message(self->id_, std::move(text), !self->ws_.got_text());
      self->read();
    });
  }

  // attached_ makes this idempotent, and it also tells the destructor not to detach a second time.
  void end() {
    if (!attached_) return;
    attached_ = false;
    shared_.handlers.hub->detach(id_);
  }

  void write_next() {
    // After a close or a drop, later frames stay queued but are never sent.
    if (queue_.empty() || closing_) return;
    writing_ = true;
    OutgoingFrame& frame = queue_.front();
    // The frame stays at the front until this handler pops it, so its data outlives the write.
    // std::deque keeps references valid across push_back.
    auto done = [self = this->shared_from_this()](beast::error_code error, std::size_t = 0) {
      self->queue_.pop_front();
      self->writing_ = false;
      // After an error the chain stops. writing_ is false again, though, so the next send() starts
      // another write.
      if (error) return;
      self->write_next();
    };
    switch (frame.kind) {
      case OutgoingFrame::Kind::kText:
      case OutgoingFrame::Kind::kBinary:
        ws_.text(frame.kind == OutgoingFrame::Kind::kText);
        ws_.async_write(asio::buffer(frame.data), done);
        return;
      case OutgoingFrame::Kind::kPing:
        // Control-frame payloads are limited to 125 bytes, so 200 bytes of data are cut down to
        // the first 125.
        ws_.async_ping(websocket::ping_data(frame.data.substr(0, 125)),
                       [done](beast::error_code error) { done(error); });
        return;
      case OutgoingFrame::Kind::kClose:
        closing_ = true;
        ws_.async_close(websocket::close_reason(frame.close_code),
                        [done](beast::error_code error) { done(error); });
        return;
      // An abrupt drop with no close handshake. The pending read then fails, and that failure
      // detaches the session.
      case OutgoingFrame::Kind::kDrop: {
        closing_ = true;
        beast::error_code ignored;
        beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
        beast::get_lowest_layer(ws_).socket().close(ignored);
        queue_.clear();
        writing_ = false;
        return;
      }
    }
  }

  websocket::stream<Stream> ws_;
  const ServerShared& shared_;
  beast::flat_buffer buffer_;
  std::deque<OutgoingFrame> queue_;
  bool writing_ = false;
  bool closing_ = false;
  bool attached_ = false;
  std::uint64_t id_ = 0;
};

template <class Stream>
void start(Stream stream, UpgradeRequest request, const ServerShared& shared) {
  // The only reference left after this line is the one captured by the async_accept handler.
  std::make_shared<WebSocketSession<Stream>>(std::move(stream), shared)->run(std::move(request));
}

}  // namespace

void start_websocket(PlainStream stream, UpgradeRequest request, const ServerShared& shared) {
  start(std::move(stream), std::move(request), shared);
}

void start_websocket(TlsStream stream, UpgradeRequest request, const ServerShared& shared) {
  start(std::move(stream), std::move(request), shared);
}

}  // namespace orvex::service::net
