// One authenticated connection to the service for as long as it lasts: the
// reader hands "command" frames to the command worker (one command at a time
// reaches the runtime anyway) and every other frame to the handler thread,
// reading the next frame only once that one is answered; the only writer
// drains the outgoing queue; each pending command's heartbeat queues a
// progress frame every period until its result is queued.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "session/frame_handlers.hpp"
#include "session/session_runtime.hpp"
#include "session/ws_connection.hpp"

namespace orvex::client::session {

struct SessionTimings {
  std::chrono::milliseconds command_limit{900'000};
  std::chrono::milliseconds frame_deadline{900'000};
  std::chrono::milliseconds heartbeat{15'000};
};

class LiveSession {
 public:
  static std::shared_ptr<LiveSession> start(WsConnectionPtr connection, std::shared_ptr<SessionRuntime> runtime,
                                            std::shared_ptr<BatchPrompter> prompter, SessionTimings timings = {});
  ~LiveSession();
  LiveSession(const LiveSession&) = delete;
  LiveSession& operator=(const LiveSession&) = delete;

  // Ends the session at once: the socket is closed without a closing
  // handshake, queued frames and later results are dropped. Never blocks on
  // the network, the runtime or the state; safe from any thread.
  void stop();
  // Waits until the socket is closed (the session ended by itself or by stop).
  bool wait_closed(std::chrono::milliseconds limit);
  // True when every thread of the session has finished its work.
  bool finished();
  // Calls `lost` once when the session ends without stop() being asked (the
  // service closed or dropped it, a read or write failed): on the network
  // thread, or at once on the caller's thread when that already happened.
  void when_lost(std::function<void()> lost);

  struct Impl;

 private:
  explicit LiveSession(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvex::client::session
