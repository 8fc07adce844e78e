/*
 * Opens a plain or TLS WebSocket connection and authenticates it before returning. A coroutine
 * runs on the connection's own io_context until it finishes and records its result in an Attempt.
 * The steps are: resolve, TCP connect and TLS handshake within the open limit, WebSocket
 * handshake, writing the auth frame, and reading the first reply under its own timer, which
 * judge_first_reply turns into the outcome. On failure the connection is dropped; on success the
 * io_context is restarted for the live session.
 */
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <openssl/ssl.h>

#include "platform/tls_trust.hpp"
#include "session/first_reply.hpp"
#include "session/frames.hpp"
#include "session/ws_stream.hpp"

namespace orvex::client::session {
namespace {

using tcp = asio::ip::tcp;
using boost::system::error_code;
// Completion tokens that deliver errors as tuple values instead of throwing.
constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);

std::unexpected<ConnectError> connect_failure(const error_code& ec) {
  return std::unexpected<ConnectError>(connect_error::Connect{ec.message()});
}

struct Attempt {
  const WsTarget& target;
  std::string auth_text;
  ConnectLimits limits;
  // This value stays in place if the coroutine ends without setting an outcome, for example when
  // it throws and the spawn handler ignores the exception.
  std::expected<void, ConnectError> outcome = std::unexpected(connect_error::Connect{"not attempted"});
};

template <typename Ws>
asio::awaitable<std::expected<void, ConnectError>> open_transport(Ws& ws, const WsTarget& target,
                                                                  std::chrono::milliseconds limit) {
  tcp::resolver resolver(ws.get_executor());
  auto [resolve_ec, endpoints] = co_await resolver.async_resolve(target.host, target.port, kNoThrow);
  if (resolve_ec) co_return connect_failure(resolve_ec);
  auto& lowest = beast::get_lowest_layer(ws);
  // The deadline on the lowest layer covers both the TCP connect and the TLS handshake. It is
  // cleared again below, so the live session is not cut off later.
  lowest.expires_after(limit);
  auto [connect_ec, endpoint] = co_await lowest.async_connect(endpoints, kNoThrow);
  if (connect_ec) co_return connect_failure(connect_ec);
  if constexpr (std::is_same_v<Ws, TlsWs>) {
    auto& tls = ws.next_layer();
    // The server name must be set before the handshake, and the peer certificate is checked
    // against the same host.
    if (!SSL_set_tlsext_host_name(tls.native_handle(), target.host.c_str())) {
      co_return std::unexpected(connect_error::Connect{"cannot set the TLS server name"});
    }
    tls.set_verify_mode(ssl::verify_peer);
    tls.set_verify_callback(ssl::host_name_verification(target.host));
    auto [tls_ec] = co_await tls.async_handshake(ssl::stream_base::client, kNoThrow);
    if (tls_ec) co_return connect_failure(tls_ec);
  }
  lowest.expires_never();
  co_return std::expected<void, ConnectError>{};
}

template <typename Ws>
asio::awaitable<IncomingMessage> read_first_reply(Ws& ws, std::chrono::milliseconds limit) {
  asio::steady_timer timer(ws.get_executor());
  bool expired = false;
  timer.expires_after(limit);
  // The timer aborts the read by closing the socket. The expired flag is tested first, so the
  // resulting read error is reported as Timeout rather than Error.
  timer.async_wait([&ws, &expired](const error_code& ec) {
    if (ec) return;
    expired = true;
    error_code ignored;
    beast::get_lowest_layer(ws).socket().close(ignored);
  });
  beast::flat_buffer buffer;
  auto [ec, size] = co_await ws.async_read(buffer, kNoThrow);
  timer.cancel();
  IncomingMessage message;
  if (expired) {
    message.kind = IncomingMessage::Kind::Timeout;
  } else if (ec == websocket::error::closed) {
    message.kind = IncomingMessage::Kind::Close;
    // A close code is kept only when the peer sent one.
    if (ws.reason().code != websocket::close_code::none) message.close_code = ws.reason().code;
  } else if (ec) {
    message.kind = IncomingMessage::Kind::Error;
    message.data = ec.message();
  } else {
    message.kind = ws.got_text() ? IncomingMessage::Kind::Text : IncomingMessage::Kind::Binary;
    message.data = beast::buffers_to_string(buffer.data());
  }
  co_return message;
}

template <typename Ws>
asio::awaitable<void> attempt(Ws& ws, Attempt& run) {
  auto opened = co_await open_transport(ws, run.target, run.limits.open);
  if (!opened) {
    run.outcome = std::unexpected(opened.error());
    co_return;
  }
  // The suggested client timeouts apply, but the handshake is bounded by the same open limit as
  // the transport.
  websocket::stream_base::timeout timeouts = websocket::stream_base::timeout::suggested(beast::role_type::client);
  timeouts.handshake_timeout = run.limits.open;
  ws.set_option(timeouts);
  ws.read_message_max(kReadLimit);
  auto [handshake_ec] = co_await ws.async_handshake(run.target.host_header, run.target.path, kNoThrow);
  if (handshake_ec) {
    run.outcome = connect_failure(handshake_ec);
    co_return;
  }
  ws.text(true);
  auto [write_ec, written] = co_await ws.async_write(asio::buffer(run.auth_text), kNoThrow);
  if (write_ec) {
    run.outcome = connect_failure(write_ec);
    co_return;
  }
  run.outcome = judge_first_reply(co_await read_first_reply(ws, run.limits.first_reply));
}

}  // namespace

void WsConnectionDeleter::operator()(WsConnection* connection) const { delete connection; }

std::expected<WsConnectionPtr, ConnectError> ws_connect_auth(const WsTarget& target, const std::string& client_id,
                                                             const std::string& credential,
                                                             const ConnectLimits& limits) {
  // io.run() returns once the coroutine completes, since nothing else is queued. restart then lets
  // the live session run the same io_context again.
  WsConnectionPtr connection(new WsConnection);
  Attempt run{target, serialize_frame(auth_frame(client_id, credential)), limits};
  if (target.secure) {
    error_code ec;
    // The trust bundle is loaded into the connection's TLS context before the stream is created
    // from that context.
    connection->tls.set_verify_mode(ssl::verify_peer, ec);
    if (!ec) connection->tls.load_verify_file(platform::trust_bundle_file(), ec);
    if (ec) return std::unexpected(connect_error::Connect{"trust bundle: " + ec.message()});
    auto& ws = connection->ws.emplace<TlsWs>(connection->io, connection->tls);
    asio::co_spawn(connection->io, attempt(ws, run), [](std::exception_ptr) {});
  } else {
    auto& ws = connection->ws.emplace<PlainWs>(connection->io);
    asio::co_spawn(connection->io, attempt(ws, run), [](std::exception_ptr) {});
  }
  connection->io.run();
  connection->io.restart();
  if (!run.outcome) {
    connection->drop();
    return std::unexpected(run.outcome.error());
  }
  return connection;
}

}  // namespace orvex::client::session
