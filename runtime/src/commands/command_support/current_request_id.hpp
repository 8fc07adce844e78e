// CurrentRequestId: the request_id that a running command's events carry; a
// repeat that waits for the command takes it over.
#pragma once

#include <mutex>
#include <string>

namespace orvex::runtime {

class CurrentRequestId {
 public:
  explicit CurrentRequestId(std::string request_id) : request_id_(std::move(request_id)) {}
  std::string get() const {
    std::lock_guard lock(mutex_);
    return request_id_;
  }
  void set(std::string request_id) {
    std::lock_guard lock(mutex_);
    request_id_ = std::move(request_id);
  }

 private:
  mutable std::mutex mutex_;
  std::string request_id_;
};

}  // namespace orvex::runtime
