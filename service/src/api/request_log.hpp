// Every HTTP request the service read, for tests to inspect.
#pragma once

#include <chrono>
#include <mutex>
#include <vector>

#include "http/message.hpp"

namespace orvex::service {

struct LoggedRequest {
  std::string method;
  std::string target;
  HeaderList headers;
  std::string body;
  std::chrono::steady_clock::time_point received;
};

class RequestLog {
 public:
  void record(const HttpRequest& request);
  std::vector<LoggedRequest> entries() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<LoggedRequest> entries_;
};

}  // namespace orvex::service
