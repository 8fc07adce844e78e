// The session's bounded queue of text messages for the one writer. Senders on
// any thread wait for room; once closed, every send fails and waiting senders
// wake. `on_push` is called after each successful push (the writer's wake-up).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace orvex::client::session {

inline constexpr std::size_t kOutgoingCapacity = 64;

class OutgoingQueue {
 public:
  explicit OutgoingQueue(std::size_t capacity = kOutgoingCapacity) : capacity_(capacity) {}

  void set_on_push(std::function<void()> on_push);

  // Waits for room; false once the queue is closed.
  bool push(std::string message);
  // Never waits: false when full or closed.
  bool try_push(std::string message);
  std::optional<std::string> pop();
  bool empty();
  void close();
  bool closed();

 private:
  bool push_locked(std::unique_lock<std::mutex>& lock, std::string message);

  std::mutex mutex_;
  std::condition_variable room_;
  std::deque<std::string> items_;
  std::function<void()> on_push_;
  std::size_t capacity_;
  bool closed_ = false;
};

}  // namespace orvex::client::session
