// A page that records every event and can answer them as the user would.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "ports/ui_events.hpp"

namespace orvex::client::session::testing {

class RecordingEvents : public UiEvents {
 public:
  struct Event {
    std::string name;
    protocol::Json payload;
  };

  void emit(const std::string& name, const protocol::Json& payload) override {
    {
      std::lock_guard lock(mutex_);
      events_.push_back({name, payload});
    }
    changed_.notify_all();
  }

  // The first event named `name` not taken before; null payload on timeout.
  protocol::Json await(const std::string& name, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    protocol::Json found;
    changed_.wait_for(lock, limit, [&] {
      for (; taken_ < events_.size(); ++taken_) {
        if (events_[taken_].name == name) {
          found = events_[taken_++].payload;
          return true;
        }
      }
      return false;
    });
    return found;
  }

  std::size_t count(const std::string& name) {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& event : events_) n += event.name == name ? 1 : 0;
    return n;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Event> events_;
  std::size_t taken_ = 0;
};

}  // namespace orvex::client::session::testing
