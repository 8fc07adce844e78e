/*
 * Keeps every recorded request in a vector guarded by a mutex. entries returns a copy, so a caller
 * can read it while requests keep being recorded.
 */
#include "api/request_log.hpp"

namespace orvex::service {

void RequestLog::record(const HttpRequest& request) {
  std::lock_guard lock(mutex_);
  // The time stamp uses the steady clock, so it is meant for ordering and intervals, not
  // wall-clock time.
  entries_.push_back(
      LoggedRequest{request.method, request.target, request.headers, request.body, std::chrono::steady_clock::now()});
}

std::vector<LoggedRequest> RequestLog::entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

void RequestLog::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

}  // namespace orvex::service
