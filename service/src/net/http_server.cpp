// The listener and the HTTP sessions (plain or TLS), in the manner of
// Beast's server examples: one session per connection, reading requests one
// after another, each under a time limit, and handing WebSocket upgrades on.
#include <thread>

#include "net/beast_parts.hpp"

namespace orvex::service::net {

namespace {

// The code is inserted without escaping; only fixed codes are passed here.
std::string json_error(std::string_view code) { return "{\"error\":\"" + std::string(code) + "\"}"; }

// Copies method, target, headers in their order, and body into the socket-free request the
// handlers take.
HttpRequest plain_request(const UpgradeRequest& request) {
  HttpRequest plain;
  plain.method = std::string(request.method_string());
  plain.target = std::string(request.target());
  for (const auto& field : request) plain.headers.emplace_back(field.name_string(), field.value());
  plain.body = request.body();
  return plain;
}

// The status and error code answering a request that could not be read.
std::pair<int, std::string_view> read_failure(const beast::error_code& error) {
  // Only the two size limits get their own statuses; every other parse error becomes 400.
  if (error == http::error::body_limit) return {413, "body too large"};
  if (error == http::error::header_limit) return {431, "headers too large"};
  return {400, "malformed request"};
}

// One session per connection. Each pending handler holds a shared_ptr to it, and when none is left
// the session is destroyed and its socket closed. Requests cycle through read_request, on_read,
// answer (on a worker), deliver and on_written, and back to reading while keep-alive holds.
template <class Stream>
class HttpSession : public std::enable_shared_from_this<HttpSession<Stream>> {
 public:
  HttpSession(Stream stream, const ServerShared& shared)
      : stream_(std::move(stream)), shared_(shared), timer_(stream_.get_executor()) {}

  void run() {
    if constexpr (std::is_same_v<Stream, TlsStream>) {
      // The handshake is bounded by the request timeout. A failed handshake ends the session
      // without an answer.
      beast::get_lowest_layer(stream_).expires_after(shared_.settings.request_timeout);
      stream_.async_handshake(ssl::stream_base::server,
                              [self = this->shared_from_this()](beast::error_code error) {
                                if (!error) self->read_request();
                              });
    } else {
      read_request();
    }
  }

 private:
  void read_request() {
    // The stream's own timeout is cleared because the request limit is kept by timer_. That lets
    // on_read tell a timeout apart from other failures through timed_out_.
    beast::get_lowest_layer(stream_).expires_never();
    // A fresh parser per request, since a parser handles one message and carries its limits.
    parser_.emplace();
    parser_->body_limit(shared_.settings.body_limit);
    parser_->header_limit(static_cast<std::uint32_t>(shared_.settings.header_limit));
    timed_out_ = false;
    timer_.expires_after(shared_.settings.request_timeout);
    // The timer holds only a weak pointer so it does not keep a finished session alive. On expiry
    // it marks the timeout and cancels the socket, which makes async_read fail.
    timer_.async_wait([weak = this->weak_from_this()](beast::error_code error) {
      auto self = weak.lock();
      if (error || !self) return;
      self->timed_out_ = true;
      beast::error_code ignored;
      beast::get_lowest_layer(self->stream_).socket().cancel(ignored);
    });
    http::async_read(stream_, buffer_, *parser_,
                     [self = this->shared_from_this()](beast::error_code error, std::size_t) {
                       self->on_read(error);
                     });
  }

  void on_read(beast::error_code error) {
    timer_.cancel();
    if (timed_out_ && error) {
      // A timeout gets 408 only if part of a request had arrived; an idle keep-alive connection is
      // simply closed.
      if (parser_->got_some()) return answer_and_close(408, "request timeout");
      return close();
    }
    if (error == http::error::end_of_stream) return close();
    if (error) {
      // Only errors in the HTTP parser's category are answered with a status. Socket errors just
      // close.
      if (error.category() != http::make_error_code(http::error::body_limit).category()) return close();
      auto [status, code] = read_failure(error);
      return answer_and_close(status, code);
    }
    UpgradeRequest request = parser_->release();
    // Remembered so deliver can decide whether the connection stays open.
    keep_alive_ = request.keep_alive();
    if (websocket::is_upgrade(request)) {
      // A reply from admit_upgrade refuses the upgrade. Otherwise the stream moves into the
      // WebSocket session and this session no longer uses it.
      if (auto refusal = shared_.handlers.admit_upgrade(plain_request(request))) return deliver(std::move(*refusal));
      return start_websocket(std::move(stream_), std::move(request), shared_);
    }
    answer(plain_request(request));
  }

  // The handler runs on a worker; its reply is delivered back on the
  // session's own executor.
  void answer(HttpRequest request) {
    // The handler runs on the worker pool. Its reply is posted back so stream_, timer_ and
    // response_ are touched only on the network thread.
    asio::post(*shared_.workers, [self = this->shared_from_this(), request = std::move(request)]() mutable {
      HttpReply reply = self->shared_.handlers.handle(std::move(request));
      asio::post(self->stream_.get_executor(), [self, reply = std::move(reply)]() mutable {
        self->deliver(std::move(reply));
      });
    });
  }

  void deliver(HttpReply reply) {
    // The delay is zeroed before waiting, so the second pass through deliver writes the reply. If
    // the timer is cancelled, for instance by drop, the reply is discarded.
    if (reply.delay.count() > 0) {
      auto delay = reply.delay;
      reply.delay = {};
      timer_.expires_after(delay);
      timer_.async_wait([self = this->shared_from_this(), reply = std::move(reply)](beast::error_code error) mutable {
        if (!error) self->deliver(std::move(reply));
      });
      return;
    }
    // Closes the socket without sending any byte.
    if (reply.delivery == Delivery::kCloseWithoutAnswer) return drop();
    response_ = std::make_shared<http::response<http::string_body>>();
    response_->result(static_cast<unsigned>(reply.status));
    response_->set(http::field::server, "orvex-service");
    // set replaces a field of the same name, so a reply header can override the Server header set
    // just before.
    for (const auto& [name, value] : reply.headers) response_->set(name, value);
    response_->body() = std::move(reply.body);
    // The connection stays open only if the request allowed keep-alive and the reply does not ask
    // to close.
    response_->keep_alive(keep_alive_ && !reply.close_connection);
    // Sets Content-Length from the body.
    response_->prepare_payload();
    // The write is bounded by the request timeout.
    beast::get_lowest_layer(stream_).expires_after(shared_.settings.request_timeout);
    if (reply.delivery == Delivery::kStallAfterHeaders) return stall();
    http::async_write(stream_, *response_, [self = this->shared_from_this()](beast::error_code error, std::size_t) {
      self->on_written(error);
    });
  }

  void on_written(beast::error_code error) {
    if (error) return;
    // After a write the connection either reads its next request or shuts down its sending side.
    if (!response_->keep_alive()) return close();
    read_request();
  }

  // Status line and headers out, then the connection is held until the peer
  // leaves or the stall limit passes.
  void stall() {
    // The serializer is a member so it outlives the asynchronous header write.
    serializer_ = std::make_shared<http::response_serializer<http::string_body>>(*response_);
    http::async_write_header(stream_, *serializer_, [self = this->shared_from_this()](beast::error_code error,
                                                                                       std::size_t) {
      if (error) return;
      // The stream timeout is removed while stalling; the stall_limit timer alone decides when to
      // drop.
      beast::get_lowest_layer(self->stream_).expires_never();
      self->timer_.expires_after(self->shared_.settings.stall_limit);
      self->timer_.async_wait([self](beast::error_code waited) {
        if (!waited) self->drop();
      });
      self->wait_for_peer();
    });
  }

  // Reads and discards up to 512 bytes whenever the peer sends, so the connection keeps stalling.
  // An error or a zero-byte read means the peer left and the connection is dropped.
  void wait_for_peer() {
    beast::get_lowest_layer(stream_).socket().async_wait(
        tcp::socket::wait_read, [self = this->shared_from_this()](beast::error_code error) {
          if (error) return self->drop();
          char sink[512];
          beast::error_code read_error;
          std::size_t got = beast::get_lowest_layer(self->stream_).socket().read_some(asio::buffer(sink), read_error);
          if (read_error || got == 0) return self->drop();
          self->wait_for_peer();
        });
  }

  void answer_and_close(int status, std::string_view code) {
    // Both flags are set so the connection ends after this error body is written.
    keep_alive_ = false;
    HttpReply reply;
    reply.status = status;
    reply.headers.emplace_back("Content-Type", "application/json");
    reply.body = json_error(code);
    reply.close_connection = true;
    deliver(std::move(reply));
  }

  void close() {
    beast::error_code ignored;
    // Shuts down only the sending side; the session ends once no handler holds it.
    beast::get_lowest_layer(stream_).socket().shutdown(tcp::socket::shutdown_send, ignored);
  }

  // The timer is cancelled first so a pending stall or delay wait does not fire after the socket
  // is closed.
  void drop() {
    timer_.cancel();
    beast::error_code ignored;
    beast::get_lowest_layer(stream_).socket().close(ignored);
  }

  Stream stream_;
  const ServerShared& shared_;
  asio::steady_timer timer_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::shared_ptr<http::response<http::string_body>> response_;
  std::shared_ptr<http::response_serializer<http::string_body>> serializer_;
  bool timed_out_ = false;
  bool keep_alive_ = true;
};

// A single io_context thread runs the acceptor and every session. A pool of kWorkers threads runs
// the request handlers.
class Server final : public NetServer {
 public:
  Server(NetSettings settings, NetHandlers handlers)
      : shared_{std::move(settings), std::move(handlers), nullptr},
        workers_(std::make_unique<asio::thread_pool>(kWorkers)),
        tls_(ssl::context::tls_server),
        io_(std::make_unique<asio::io_context>(1)),
        acceptor_(std::make_unique<tcp::acceptor>(*io_)),
        accept_pause_(std::make_unique<asio::steady_timer>(*io_)) {
    // Set here because shared_ is built before workers_ exists.
    shared_.workers = workers_.get();
  }

  // The network thread is stopped before the workers are joined. The timer, acceptor and context
  // are then destroyed in that order.
  ~Server() override {
    stop();
    // Replies finished after the stop go to a stopped context and are
    // destroyed with it.
    workers_->join();
    // Destroying the context destroys the pending handlers, which ends every
    // session and closes its socket, here on this thread.
    accept_pause_.reset();
    acceptor_.reset();
    io_.reset();
  }

  std::expected<void, std::string> open() {
    if (shared_.settings.tls) {
      if (auto loaded = load_tls(); !loaded) return loaded;
    }
    beast::error_code error;
    // make_address takes only numeric addresses, so "localhost" is mapped to 127.0.0.1.
    std::string host = shared_.settings.host == "localhost" ? "127.0.0.1" : shared_.settings.host;
    auto address = asio::ip::make_address(host, error);
    if (error) return std::unexpected("invalid listen address " + shared_.settings.host + ": " + error.message());
    tcp::endpoint endpoint(address, shared_.settings.port);
    acceptor_->open(endpoint.protocol(), error);
    // Each step runs only if the steps before it succeeded, and the first error is the one
    // reported.
    if (!error) acceptor_->set_option(asio::socket_base::reuse_address(true), error);
    if (!error) acceptor_->bind(endpoint, error);
    if (!error) acceptor_->listen(asio::socket_base::max_listen_connections, error);
    if (error) return std::unexpected("cannot listen on " + shared_.settings.host + ": " + error.message());
    // With port 0 the port chosen by the system is read back here.
    port_ = acceptor_->local_endpoint().port();
    accept();
    // The first accept is queued before the thread starts running the context.
    thread_ = std::thread([this] { io_->run(); });
    return {};
  }

  std::uint16_t port() const override { return port_; }

  void stop() override {
    // Returns at once when the thread never started or was already joined, so stop may run twice,
    // as the destructor does after an explicit stop.
    if (!thread_.joinable()) return;
    // The acceptor is closed on the network thread, the only thread that uses it.
    asio::post(*io_, [this] {
      beast::error_code ignored;
      acceptor_->close(ignored);
      io_->stop();
    });
    thread_.join();
  }

 private:
  std::expected<void, std::string> load_tls() {
    const TlsMaterial& material = *shared_.settings.tls;
    beast::error_code error;
    // SSLv2, SSLv3, TLS 1.0 and TLS 1.1 are refused. The certificate chain and key come from PEM
    // text in memory.
    tls_.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                         ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1,
                     error);
    if (!error) tls_.use_certificate_chain(asio::buffer(material.server_certificate_pem), error);
    if (!error) tls_.use_private_key(asio::buffer(material.server_key_pem), ssl::context::pem, error);
    if (error) return std::unexpected("TLS setup: " + error.message());
    return {};
  }

  void accept() {
    acceptor_->async_accept(*io_, [this](beast::error_code error, tcp::socket socket) {
      // An aborted accept or a closed acceptor ends the accept loop.
      if (error == asio::error::operation_aborted || !acceptor_->is_open()) return;
      if (!error) {
        start_session(std::move(socket));
        return accept();
      }
      // Out of descriptors, say: try again shortly instead of spinning.
      accept_pause_->expires_after(std::chrono::milliseconds(50));
      accept_pause_->async_wait([this](beast::error_code waited) {
        if (!waited) accept();
      });
    });
  }

  void start_session(tcp::socket socket) {
    beast::tcp_stream stream(std::move(socket));
    if (shared_.settings.tls) {
      // The TLS stream wraps the TCP stream with the server's shared TLS context.
      std::make_shared<HttpSession<TlsStream>>(TlsStream(std::move(stream), tls_), shared_)->run();
    } else {
      std::make_shared<HttpSession<PlainStream>>(std::move(stream), shared_)->run();
    }
  }

  static constexpr std::size_t kWorkers = 4;

  ServerShared shared_;
  std::unique_ptr<asio::thread_pool> workers_;
  ssl::context tls_;
  std::unique_ptr<asio::io_context> io_;
  std::unique_ptr<tcp::acceptor> acceptor_;
  std::unique_ptr<asio::steady_timer> accept_pause_;
  std::thread thread_;
  std::uint16_t port_ = 0;
};

}  // namespace

}  // namespace orvex::service::net

namespace orvex::service {

std::expected<std::unique_ptr<NetServer>, std::string> NetServer::start(NetSettings settings, NetHandlers handlers) {
  auto server = std::make_unique<net::Server>(std::move(settings), std::move(handlers));
  // When open fails the server is destroyed at once. Its thread never started, so stop returns
  // immediately.
  if (auto opened = server->open(); !opened) return std::unexpected(opened.error());
  return server;
}

}  // namespace orvex::service
