/*
 * Wraps a LiveSession in weak pointers, so neither handle keeps it alive. Both end the session
 * through stop() when it still exists.
 */
#include "session/session_handles.hpp"

namespace orvex::client::session {
namespace {

class LiveStopSender final : public SessionStopSender {
 public:
  explicit LiveStopSender(std::weak_ptr<LiveSession> session) : session_(std::move(session)) {}
  // The destructor also stops the session, so dropping the last owner ends it.
  ~LiveStopSender() override { try_send(); }
  void try_send() override {
    if (auto session = session_.lock()) session->stop();
  }

 private:
  std::weak_ptr<LiveSession> session_;
};

}  // namespace

SessionTask session_task_of(const std::shared_ptr<LiveSession>& session, std::chrono::milliseconds close_wait) {
  SessionTask task;
  // Abort stops the session and waits up to close_wait for the socket to close. A session already
  // destroyed is skipped.
  task.on_abort = [weak = std::weak_ptr<LiveSession>(session), close_wait] {
    if (auto live = weak.lock()) {
      live->stop();
      live->wait_closed(close_wait);
    }
  };
  return task;
}

std::shared_ptr<SessionStopSender> stop_sender_of(const std::shared_ptr<LiveSession>& session) {
  return std::make_shared<LiveStopSender>(session);
}

}  // namespace orvex::client::session
