// Beast types shared by the two network translation units.
#pragma once

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "net/net_server.hpp"

namespace orvex::service::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

using PlainStream = beast::tcp_stream;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;
using UpgradeRequest = http::request<http::string_body>;

// What every session of one server shares; outlives them all.
struct ServerShared {
  NetSettings settings;
  NetHandlers handlers;
  // Requests are answered here, off the network thread: hashing a password
  // or waiting on the state must not hold up every other connection.
  asio::thread_pool* workers = nullptr;
};

void start_websocket(PlainStream stream, UpgradeRequest request, const ServerShared& shared);
void start_websocket(TlsStream stream, UpgradeRequest request, const ServerShared& shared);

}  // namespace orvex::service::net
