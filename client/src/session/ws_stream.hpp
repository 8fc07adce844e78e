// The Beast stream behind WsConnection, plain or TLS; included only by the
// two translation units that drive it (the connection and the session loop).
#pragma once

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <variant>

#include "session/ws_connection.hpp"

namespace orvex::client::session {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;

using PlainWs = websocket::stream<beast::tcp_stream>;
using TlsWs = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

struct WsConnection {
  asio::io_context io{1};
  ssl::context tls{ssl::context::tls_client};
  std::variant<std::monostate, PlainWs, TlsWs> ws;

  template <typename Visitor>
  void visit(Visitor&& visitor) {
    if (auto* plain = std::get_if<PlainWs>(&ws)) visitor(*plain);
    if (auto* secure = std::get_if<TlsWs>(&ws)) visitor(*secure);
  }

  // Closes the socket at once, without a closing handshake.
  void drop() {
    visit([](auto& stream) {
      boost::system::error_code ignored;
      beast::get_lowest_layer(stream).socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
      beast::get_lowest_layer(stream).socket().close(ignored);
    });
  }
};

}  // namespace orvex::client::session
