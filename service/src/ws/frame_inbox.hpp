// The buffer behind a FrameInbox: frames of one client, taken by predicate.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>

#include "agent/agent_ports.hpp"

namespace orvex::service {

class InboxQueue {
 public:
  void push(Json frame);
  std::optional<Json> await(const std::function<bool(const Json&)>& match, Clock::time_point deadline,
                            const std::atomic<bool>& stop);

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<Json> frames_;
};

// Hands out one queue; the hub stops filling it once this is gone.
class QueueInbox final : public FrameInbox {
 public:
  explicit QueueInbox(std::shared_ptr<InboxQueue> queue) : queue_(std::move(queue)) {}
  std::optional<Json> await(const std::function<bool(const Json&)>& match, Clock::time_point deadline,
                            const std::atomic<bool>& stop) override {
    return queue_->await(match, deadline, stop);
  }

 private:
  std::shared_ptr<InboxQueue> queue_;
};

}  // namespace orvex::service
