// A bare HTTP/1.1 server on a loopback port for tests: each connection's
// request (head and Content-Length body) is recorded and answered with the
// bytes the handler gives; `hold` keeps the connection open after writing,
// so a missing or stalled body can be shown.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvex::client::testing {

struct RawReply {
  std::string bytes;
  bool hold = false;  // keep the connection open until the server stops
};

class RawHttpServer {
 public:
  using Handler = std::function<RawReply(const std::string& request)>;

  explicit RawHttpServer(Handler handler);
  ~RawHttpServer();

  std::uint16_t port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<std::string> requests() const;

 private:
  void serve();
  void answer(int connection);

  Handler handler_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::vector<int> held_;
  std::thread thread_;
};

}  // namespace orvex::client::testing
