// The stop requests of one managed process, carried from process.stop and the
// shutdown to the process's exit watcher.
//
// A process takes at most one grace stop and at most one immediate stop
// (force or shutdown) in its life. An immediate stop overrides a grace stop
// that is still waiting, so a slow grace period can always be cut short.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>

#include "kit/cancel_token.hpp"

namespace orvex::runtime {

struct StopMessage {
  enum class Kind { Grace, Force, ClientShutdown };
  Kind kind = Kind::Force;
  std::chrono::milliseconds grace{0};  // Grace only: how long the process may still run

  bool operator==(const StopMessage&) const = default;
};

class StopChannel {
 public:
  enum class Sent {
    Delivered,        // the watcher will act on it
    AlreadyStopping,  // an earlier message of that strength was sent: nothing new
    Closed,           // the watcher has recorded the end
  };

  // A grace stop is taken while no stop was sent; a force or shutdown stop
  // while no immediate stop was sent.
  Sent send(StopMessage message);

  struct Poll {
    std::optional<StopMessage> message;  // taken: each message is seen once
    CancelToken wake;                    // fires when the next message arrives
  };
  // The watcher's side: the message waiting, if any, and the token to wait on
  // for the next one. A message sent after the poll fires that very token.
  Poll poll();

  // After the watcher recorded the end: later sends answer Closed.
  void close();

 private:
  std::mutex mutex_;
  std::optional<StopMessage> pending_;
  bool grace_sent_ = false;
  bool immediate_sent_ = false;
  bool closed_ = false;
  CancelToken wake_;
};

}  // namespace orvex::runtime
