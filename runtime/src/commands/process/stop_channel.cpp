/*
 * Keeps one process's stop state under a single mutex. send records a message and then fires the
 * current wake token. poll hands the waiting message to the watcher and, when it takes one, swaps
 * in a fresh token. close turns away every later send.
 */
#include "commands/process/stop_channel.hpp"

namespace orvex::runtime {

StopChannel::Sent StopChannel::send(StopMessage message) {
  CancelToken wake;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return Sent::Closed;
    if (immediate_sent_) return Sent::AlreadyStopping;
    if (message.kind == StopMessage::Kind::Grace) {
      if (grace_sent_) return Sent::AlreadyStopping;
      grace_sent_ = true;
    } else {
      immediate_sent_ = true;
    }
    pending_ = message;
    wake = wake_;
  }
  wake.cancel();  // outside the lock: the token's callbacks may run here
  return Sent::Delivered;
}

StopChannel::Poll StopChannel::poll() {
  std::lock_guard lock(mutex_);
  Poll polled{std::move(pending_), wake_};
  pending_.reset();
  if (polled.message) {
    // The old token has already fired, so a fresh one keeps the watcher's next wait from waking at
    // once on a message it has already taken.
    wake_ = CancelToken();
    polled.wake = wake_;
  }
  return polled;
}

void StopChannel::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  pending_.reset();
}

}  // namespace orvex::runtime
