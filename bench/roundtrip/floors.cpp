/*
 * Times round trips and reduces them to a median and a 99th percentile, which the command
 * benchmarks set against two floors: request lines through the runtime bridge, and a loopback
 * WebSocket echo of frames the size of a command and its answer. The echo floor runs a
 * one-connection server on its own thread. echo_rounds connects, times its exchanges through
 * measure, then closes, and the close ends the server's loop so that its destructor can join.
 * request and command_frame build what the rounds send, and fill_workspace writes the files they
 * read.
 */
#include "floors.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "runtime_link/bridge.hpp"
#include "session/frames.hpp"

namespace orvex::bench {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

// One connection: each text message in goes straight back out.
class EchoServer {
 public:
  // Binding to port 0 lets the system pick a free loopback port, which port() reads back for the
  // client.
  EchoServer() : acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
    thread_ = std::thread([this] {
      try {
        asio::ip::tcp::socket socket(io_);
        acceptor_.accept(socket);
        websocket::stream<asio::ip::tcp::socket> ws(std::move(socket));
        // Both ends allow messages of up to 64 MiB, so large answers such as a 1 MiB file read fit
        // in one message.
        ws.read_message_max(64 << 20);
        ws.accept();
        beast::flat_buffer buffer;
        while (true) {
          ws.read(buffer);
          ws.text(true);
          ws.write(buffer.data());
          buffer.consume(buffer.size());
        }
      } catch (...) {
        // The client closed: the echo ends.
      }
    });
  }
  // Blocks until the echo thread ends, so the client must close or drop the connection first.
  ~EchoServer() { thread_.join(); }
  unsigned short port() const { return acceptor_.local_endpoint().port(); }

 private:
  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  std::thread thread_;
};

}  // namespace

Stats percentiles(std::vector<double> samples) {
  if (samples.empty()) return {};
  std::sort(samples.begin(), samples.end());
  // Takes index floor(q * n), clamped to the last sample: with 10 samples p50 is index 5, the
  // sixth smallest, and p99 is index 9, the largest.
  auto at = [&](double q) { return samples[std::min(samples.size() - 1, static_cast<std::size_t>(q * samples.size()))]; };
  return {at(0.50), at(0.99)};
}

protocol::Json request(const std::string& type, protocol::Json params) {
  return {{"kind", "request"}, {"type", type}, {"params", std::move(params)}, {"v", "0.1"}};
}

Stats runtime_pipe_rounds(client::runtime_link::RuntimeBridge& bridge, const protocol::Json& req, int rounds) {
  static int sent = 0;
  return measure(rounds, [&](int) {
    // Each line carries its own ids, as the bridge's callers give them;
    // without them the bridge refuses the line and nothing would be timed.
    protocol::Json line = req;
    // A static counter keeps ids unique across calls, so repeated runs on one bridge never reuse
    // an id.
    line["command_id"] = "pipe-" + std::to_string(++sent);
    line["request_id"] = "pipe-req-" + std::to_string(sent);
    auto answer = bridge.runtime_request(std::move(line), std::chrono::seconds(60));
    if (!answer || !answer->value("success", false)) {
      std::fprintf(stderr, "runtime refused: %s\n", answer ? answer->dump().c_str() : "no answer");
      std::abort();
    }
  });
}

Stats echo_rounds(int rounds, const std::string& out, const std::string& back) {
  EchoServer server;
  asio::io_context io;
  websocket::stream<asio::ip::tcp::socket> ws(io);
  ws.next_layer().connect({asio::ip::make_address("127.0.0.1"), server.port()});
  ws.read_message_max(64 << 20);
  ws.handshake("127.0.0.1", "/");
  ws.text(true);
  beast::flat_buffer buffer;
  auto result = measure(rounds, [&](int) {
    ws.write(asio::buffer(out));
    ws.read(buffer);
    buffer.consume(buffer.size());
    ws.write(asio::buffer(back));
    ws.read(buffer);
    buffer.consume(buffer.size());
  });
  ws.close(websocket::close_code::normal);
  return result;
}

std::string command_frame(const protocol::Json& req) {
  return client::session::serialize_frame({{"type", "command"}, {"run_id", "r"}, {"command_id", "x1"}, {"request", req}});
}

void fill_workspace(const std::string& folder) {
  const std::filesystem::path root(folder);
  std::filesystem::create_directories(root);
  for (int i = 0; i < 10; ++i) std::ofstream(root / ("f" + std::to_string(i) + ".txt")) << i;
  std::ofstream(root / "big.txt") << std::string(1 << 20, 'x');
}

}  // namespace orvex::bench
