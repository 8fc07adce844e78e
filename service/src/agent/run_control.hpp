// The stop signal of one run: set by a cancel or by the agent's shutdown,
// watched by the run's thread in every wait.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace orvex::service {

enum class StopCause { None, Cancel, Shutdown };

class RunControl {
 public:
  // The first cause given wins.
  void stop(StopCause cause);

  StopCause cause() const { return cause_.load(); }
  bool stopped() const { return stopped_.load(); }
  const std::atomic<bool>& flag() const { return stopped_; }

  // Sleeps for `duration`; false, at once, when the run is stopped.
  bool sleep_for(std::chrono::milliseconds duration);

 private:
  std::atomic<StopCause> cause_{StopCause::None};
  std::atomic<bool> stopped_{false};
  std::mutex mutex_;
  std::condition_variable woken_;
};

}  // namespace orvex::service
