/*
 * Stops a run: the first cause given is kept, and every sleep_for in progress wakes early.
 */
#include "run_control.hpp"

namespace orvex::service {

void RunControl::stop(StopCause cause) {
  StopCause none = StopCause::None;
  cause_.compare_exchange_strong(none, cause);
  {
    const std::lock_guard lock(mutex_);
    // The flag is stored under the lock so that a sleeper cannot miss the notify.
    stopped_.store(true);
  }
  woken_.notify_all();
}

bool RunControl::sleep_for(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  return !woken_.wait_for(lock, duration, [this] { return stopped_.load(); });
}

}  // namespace orvex::service
