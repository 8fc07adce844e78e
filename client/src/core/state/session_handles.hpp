// The server session's hold on the state: its task handle, the sending end of
// its stop channel, and the waiting batch approval's decision sender.
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <stop_token>
#include <string>

namespace orvex::client {

// An abortable session task: the session loop watches the stop token, and
// `on_abort` wakes whatever it blocks in. Both run under the AppState lock
// (mark_disconnected), so neither may take it.
struct SessionTask {
  std::stop_source stop;
  std::function<void()> on_abort;

  void abort() {
    stop.request_stop();
    if (on_abort) on_abort();
  }
};

// The sending end of the session's stop channel (capacity 1, no content).
// Dropping the last owner closes the channel.
class SessionStopSender {
 public:
  virtual ~SessionStopSender() = default;
  // Puts one stop message in when there is room; never blocks.
  virtual void try_send() = 0;
};

// The one-shot sender of the user's batch decision ("approve" or "reject");
// a value set after the waiter gave up is dropped.
using BatchDecisionSender = std::promise<std::string>;

}  // namespace orvex::client
