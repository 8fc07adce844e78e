// Command round trip through the stand-in service, the client's session and
// the runtime, beside its floors measured in the same run: the runtime alone
// over its pipes (the bridge's request call, no WebSocket), and a bare Beast
// echo over loopback with the same frame sizes. Also the client's memory per
// cached result relative to the result's compact size.
//   session_roundtrip_bench [rounds]
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "runtime_link/bridge.hpp"
#include "session/bridge_runtime.hpp"
#include "session/frames.hpp"
#include "session/live_session.hpp"
#include "testing/test_service.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using Clock = std::chrono::steady_clock;
using orvex::protocol::Json;
using namespace orvex::client;

struct Stats {
  double p50_us = 0;
  double p99_us = 0;
};

Stats stats(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  auto at = [&](double q) { return samples[std::min(samples.size() - 1, static_cast<std::size_t>(q * samples.size()))]; };
  return {at(0.50), at(0.99)};
}

template <typename F>
Stats measure(int rounds, F&& once) {
  std::vector<double> samples;
  for (int i = 0; i < rounds; ++i) {
    auto start = Clock::now();
    once(i);
    samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  return stats(std::move(samples));
}

Json request(const std::string& type, Json params) {
  return {{"kind", "request"}, {"type", type}, {"params", std::move(params)}, {"v", "0.1"}};
}

long rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

// A loopback echo: one text message in, the same message out.
class EchoServer {
 public:
  EchoServer() : acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
    thread_ = std::thread([this] {
      try {
        asio::ip::tcp::socket socket(io_);
        acceptor_.accept(socket);
        websocket::stream<asio::ip::tcp::socket> ws(std::move(socket));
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
      }
    });
  }
  ~EchoServer() { thread_.join(); }
  unsigned short port() const { return acceptor_.local_endpoint().port(); }

 private:
  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  std::thread thread_;
};

Stats echo_rounds(int rounds, const std::string& out, const std::string& back) {
  EchoServer server;
  asio::io_context io;
  websocket::stream<asio::ip::tcp::socket> ws(io);
  ws.next_layer().connect({asio::ip::make_address("127.0.0.1"), server.port()});
  ws.read_message_max(64 << 20);
  ws.handshake("127.0.0.1", "/");
  ws.text(true);
  beast::flat_buffer buffer;
  // The request travels one way and the result, of the answer's size, back.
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

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
  auto workspace = std::filesystem::temp_directory_path() / ("orvex-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(workspace);
  for (int i = 0; i < 10; ++i) std::ofstream(workspace / ("f" + std::to_string(i) + ".txt")) << i;
  std::ofstream(workspace / "big.txt") << std::string(1 << 20, 'x');

  orvex::service::TestService service;
  if (!service.start()) return 1;
  auto account = service.create_account("bench@example.com", "Correct-Horse-9");
  auto bridge = runtime_link::RuntimeBridge::create();
  if (!bridge->start_child({ORVEX_RUNTIME_BIN, workspace.string(), true})) return 1;

  auto list = request("directory.list", {{"path", "."}});
  auto read = request("file.read", {{"path", "big.txt"}});
  auto pipes = [&](const Json& req) {
    // Each line carries its own ids, as the bridge's callers give them;
    // without them the bridge refuses the line and nothing would be timed.
    return measure(rounds, [&](int) {
      static int sent = 0;
      Json line = req;
      line["command_id"] = "pipe-" + std::to_string(++sent);
      line["request_id"] = "pipe-req-" + std::to_string(sent);
      auto answer = bridge->runtime_request(std::move(line), std::chrono::seconds(60));
      if (!answer || !answer->value("success", false)) {
        std::fprintf(stderr, "runtime refused: %s\n", answer ? answer->dump().c_str() : "no answer");
        std::abort();
      }
    });
  };
  auto pipe_list = pipes(list);
  auto pipe_read = pipes(read);

  auto target = session::ws_target(service.base_url());
  auto connection = session::ws_connect_auth(*target, account->client_id, account->client_credential);
  if (!connection) return 1;
  struct NoBatch : session::BatchPrompter {
    std::optional<std::string> ask(const Json&, std::chrono::milliseconds, std::stop_token) override { return {}; }
  };
  auto live = session::LiveSession::start(std::move(*connection), std::make_shared<session::BridgeSessionRuntime>(bridge),
                                          std::make_shared<NoBatch>());
  service.await_client(account->client_id, std::chrono::seconds(5));
  std::string list_result, read_result;
  auto through = [&](const Json& req, const std::string& prefix, std::string& sample) {
    return measure(rounds, [&](int i) {
      auto id = prefix + std::to_string(i);
      service.send(account->client_id,
                   orvex::service::OutgoingFrame::json({{"type", "command"}, {"run_id", "r"}, {"command_id", id}, {"request", req}}));
      // The command's one result frame: its exact id, never a progress
      // frame or another frame whose text merely contains the id's letters.
      const std::string key = "\"command_id\":\"" + id + "\"";
      auto frame = service.await_frame(
          [&](const orvex::service::ReceivedFrame& f) {
            return f.text.find(key) != std::string::npos && f.text.find("\"command_result\"") != std::string::npos;
          },
          std::chrono::seconds(60));
      if (frame && sample.empty()) sample = frame->text;
    });
  };
  auto full_list = through(list, "bench-list-", list_result);
  auto full_read = through(read, "bench-read-", read_result);

  auto command_frame = [&](const Json& req) {
    return orvex::client::session::serialize_frame({{"type", "command"}, {"run_id", "r"}, {"command_id", "x1"}, {"request", req}});
  };
  auto echo_list = echo_rounds(rounds, command_frame(list), list_result);
  auto echo_read = echo_rounds(rounds, command_frame(read), read_result);

  auto print = [](const char* name, Stats full, Stats pipe, Stats echo) {
    std::printf("%-16s full p50 %8.0f us p99 %8.0f us | runtime alone p50 %8.0f p99 %8.0f | echo p50 %7.0f p99 %7.0f | "
                "full/(runtime+echo) p50 %.2f p99 %.2f\n",
                name, full.p50_us, full.p99_us, pipe.p50_us, pipe.p99_us, echo.p50_us, echo.p99_us,
                full.p50_us / (pipe.p50_us + echo.p50_us), full.p99_us / (pipe.p99_us + echo.p99_us));
  };
  print("directory.list", full_list, pipe_list, echo_list);
  print("file.read 1 MiB", full_read, pipe_read, echo_read);
  // The result cache goes with the child: the memory it held is what a
  // stop gives back.
  live->stop();
  live->wait_closed(std::chrono::seconds(5));
  malloc_trim(0);
  auto cached = rss_kib();
  bridge->stop_child(std::chrono::seconds(2));
  malloc_trim(0);
  auto cleared = rss_kib();
  double cached_bytes = rounds * static_cast<double>(list_result.size() + read_result.size());
  std::printf("cached results: %d x (%zu + %zu) bytes compact; freed with the cache %ld KiB: %.2f x the compact size\n",
              rounds, list_result.size(), read_result.size(), cached - cleared, (cached - cleared) * 1024.0 / cached_bytes);
  std::filesystem::remove_all(workspace);
  return 0;
}
