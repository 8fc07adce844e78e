/*
 * Holds one client's parsed frames until an await caller takes the first one its predicate
 * matches, leaving the rest in order.
 */
#include "ws/frame_inbox.hpp"

#include <algorithm>

namespace orvex::service {

void InboxQueue::push(Json frame) {
  {
    std::lock_guard lock(mutex_);
    frames_.push_back(std::move(frame));
  }
  arrived_.notify_all();
}

std::optional<Json> InboxQueue::await(const std::function<bool(const Json&)>& match, Clock::time_point deadline,
                                      const std::atomic<bool>& stop) {
  constexpr auto kStopLook = std::chrono::milliseconds(50);
  std::unique_lock lock(mutex_);
  std::size_t looked = 0;  // frames before this index did not match
  for (;;) {
    // Resuming at looked avoids retesting rejected frames on each wakeup; a match returns at once,
    // so the index never passes an erased frame.
    for (; looked < frames_.size(); ++looked) {
      if (match(frames_[looked])) {
        Json frame = std::move(frames_[looked]);
        frames_.erase(frames_.begin() + static_cast<std::ptrdiff_t>(looked));
        return frame;
      }
    }
    auto now = Clock::now();
    if (stop.load() || now >= deadline) return std::nullopt;
    // stop changes without a notification, so each wait is capped at 50 ms to notice it.
    arrived_.wait_until(lock, std::min(deadline, now + kStopLook));
  }
}

}  // namespace orvex::service
