/*
 * Implements the test doubles: FakeClient answers each frame sent through send_frame at once from
 * its configured rules and pushes the answers to every inbox still open, and FakeRunBook merges
 * run updates into records and lets tests wait for a status. Answers are computed under mutex_ but
 * delivered after it is released, so pushing into inboxes never happens while the client lock is
 * held.
 */
#include "fake_client.hpp"

namespace orvex::service::testing {
namespace {

// Adapts a shared InboxQueue to FrameInbox; the queue lives as long as this inbox, while
// FakeClient holds it only weakly.
class FakeInbox final : public FrameInbox {
 public:
  explicit FakeInbox(std::shared_ptr<InboxQueue> queue) : queue_(std::move(queue)) {}
  std::optional<Json> await(const std::function<bool(const Json&)>& match, Clock::time_point deadline,
                            const std::atomic<bool>& stop) override {
    return queue_->take(match, deadline, stop);
  }

 private:
  std::shared_ptr<InboxQueue> queue_;
};

// Returns empty for a missing key; nlohmann's value() throws if the key holds a non-string.
std::string text_of(const Json& frame, const char* key) { return frame.value(key, std::string()); }

}  // namespace

void InboxQueue::push(const Json& frame) {
  {
    const std::lock_guard lock(mutex_);
    frames_.push_back(frame);
  }
  added_.notify_all();
}

std::optional<Json> InboxQueue::take(const std::function<bool(const Json&)>& match, Clock::time_point deadline,
                                     const std::atomic<bool>& stop) {
  std::unique_lock lock(mutex_);
  for (;;) {
    // Rescans from the front on every wakeup and removes only the first match, so frames that
    // match nothing stay queued for later takers.
    for (auto frame = frames_.begin(); frame != frames_.end(); ++frame) {
      if (!match(*frame)) continue;
      Json taken = std::move(*frame);
      frames_.erase(frame);
      return taken;
    }
    const Clock::time_point now = Clock::now();
    if (stop.load() || now >= deadline) return std::nullopt;
    // Wakes at least every 5 ms to notice stop, which is set without a notification.
    added_.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(5)));
  }
}

bool FakeClient::send_frame(const std::string& /*client_id*/, const Json& frame) {
  std::vector<Json> answers;
  {
    const std::lock_guard lock(mutex_);
    // While disconnected the frame is neither recorded nor answered, and the false return is its
    // only trace.
    if (!connected_) return false;
    sent_.push_back(frame);
    answers = answer(frame);
  }
  sent_changed_.notify_all();
  // Each answer goes to all open inboxes, so every inbox on this client sees the same reply.
  for (const Json& each : answers) deliver(each);
  return true;
}

std::unique_ptr<FrameInbox> FakeClient::open_inbox(const std::string& /*client_id*/) {
  auto queue = std::make_shared<InboxQueue>();
  const std::lock_guard lock(mutex_);
  inboxes_.push_back(queue);
  return std::make_unique<FakeInbox>(queue);
}

void FakeClient::deliver(const Json& frame) {
  std::vector<std::shared_ptr<InboxQueue>> queues;
  {
    const std::lock_guard lock(mutex_);
    for (const auto& inbox : inboxes_) {
      // Destroyed inboxes expire and are skipped but stay in inboxes_; inboxes_open counts only
      // the live ones.
      if (auto queue = inbox.lock()) queues.push_back(std::move(queue));
    }
  }
  for (const auto& queue : queues) queue->push(frame);
}

std::vector<Json> FakeClient::answer(const Json& frame) {
  const std::string type = text_of(frame, "type");
  const std::string run_id = text_of(frame, "run_id");
  const std::string command_id = text_of(frame, "command_id");
  if (type == "command") {
    // A held command type stores no result: its command_id waits in held_ until a cancel, and a
    // result_query for it meanwhile gets result_unknown.
    if (held_types_.contains(frame["request"].value("type", std::string()))) {
      held_.insert(command_id);
      return {};
    }
    results_[command_id] = command_result(frame);
    return {results_[command_id]};
  }
  // Only a held command answers a cancel, and only once: erase returns 0 for a command already
  // answered or already cancelled, and then no reply is produced.
  if (type == "cancel" && held_.erase(command_id) > 0) {
    return {{{"type", "command_result"}, {"v", 1}, {"run_id", run_id}, {"command_id", command_id},
             {"success", false}, {"error", {{"code", "CANCELLED"}, {"message", "iptal"}}}}};
  }
  if (type == "result_query") {
    const auto found = results_.find(command_id);
    if (found == results_.end()) {
      return {{{"type", "command_result"}, {"v", 1}, {"run_id", run_id}, {"command_id", command_id},
               {"success", false}, {"error", {{"code", "result_unknown"}, {"message", "unknown"}}}}};
    }
    // Replayed with the query's run_id; a result stored under run r1 and queried from run r2 comes
    // back carrying r2.
    Json again = found->second;
    again["run_id"] = run_id;
    return {again};
  }
  if (type == "risk_query") {
    return {{{"type", "risk_result"}, {"v", 1}, {"run_id", run_id}, {"risk_id", text_of(frame, "risk_id")},
             {"risk_class", "ask"}}};
  }
  // members is echoed unchanged, and decision is approve unless set_batch_decision changed it.
  if (type == "batch_approval_request") {
    return {{{"type", "batch_approval_response"}, {"v", 1}, {"run_id", run_id},
             {"batch_id", text_of(frame, "batch_id")}, {"decision", batch_decision_}, {"members", frame["members"]}}};
  }
  // Any other type, unknown ones included, gets no answer.
  return {};
}

Json FakeClient::command_result(const Json& frame) {
  Json result = {{"type", "command_result"}, {"v", 1}, {"run_id", frame["run_id"]},
                 {"command_id", frame["command_id"]}};
  // Denied types fail with a non-retryable PERMISSION_DENIED error; all others succeed with an
  // empty result object.
  if (denied_.contains(frame["request"].value("type", std::string()))) {
    result["success"] = false;
    result["error"] = {{"code", "PERMISSION_DENIED"}, {"message", "izin verilmedi"}, {"retryable", false}};
  } else {
    result["success"] = true;
    result["result"] = Json::object();
  }
  return result;
}

void FakeClient::set_connected(bool connected) {
  const std::lock_guard lock(mutex_);
  connected_ = connected;
}

void FakeClient::deny_command_type(const std::string& type) {
  const std::lock_guard lock(mutex_);
  denied_.insert(type);
}

void FakeClient::hold_command_type(const std::string& type) {
  const std::lock_guard lock(mutex_);
  held_types_.insert(type);
}

void FakeClient::set_batch_decision(const std::string& decision) {
  const std::lock_guard lock(mutex_);
  batch_decision_ = decision;
}

std::vector<Json> FakeClient::sent() {
  const std::lock_guard lock(mutex_);
  return sent_;
}

std::vector<Json> FakeClient::sent_of_type(const std::string& type) {
  std::vector<Json> frames;
  for (const Json& frame : sent()) {
    if (frame["type"] == type) frames.push_back(frame);
  }
  return frames;
}

bool FakeClient::wait_sent(const std::function<bool(const Json&)>& match, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // Checks every frame sent so far, not just new ones, so a frame sent before the call satisfies
  // it at once.
  return sent_changed_.wait_for(lock, limit, [&] {
    for (const Json& frame : sent_) {
      if (match(frame)) return true;
    }
    return false;
  });
}

bool FakeClient::wait_sent_count(std::size_t count, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return sent_changed_.wait_for(lock, limit, [&] { return sent_.size() >= count; });
}

int FakeClient::inboxes_open() {
  const std::lock_guard lock(mutex_);
  int open = 0;
  for (const auto& inbox : inboxes_) open += inbox.expired() ? 0 : 1;
  return open;
}

void FakeRunBook::update_run(const std::string& run_id, const Json& fields) {
  {
    std::unique_lock lock(mutex_);
    // Blocks while block_updates(true) is in effect; block_updates(false) notifies and releases
    // waiting writers.
    changed_.wait(lock, [this] { return !blocked_; });
    Json& record = records_[run_id];
    // Fields merge at top level only: {status: running} then {status: failed, summary: x} leaves
    // status failed with summary x, and a nested object value replaces the stored one whole.
    if (!record.is_object()) record = Json::object();
    for (const auto& [key, value] : fields.items()) record[key] = value;
    // The unmerged update is kept too, in arrival order.
    updates_[run_id].push_back(fields);
  }
  changed_.notify_all();
}

void FakeRunBook::block_updates(bool blocked) {
  {
    const std::lock_guard lock(mutex_);
    blocked_ = blocked;
  }
  changed_.notify_all();
}

Json FakeRunBook::record(const std::string& run_id) {
  const std::lock_guard lock(mutex_);
  const auto found = records_.find(run_id);
  // A run never updated yields a null Json.
  return found == records_.end() ? Json() : found->second;
}

std::vector<Json> FakeRunBook::updates(const std::string& run_id) {
  const std::lock_guard lock(mutex_);
  return updates_[run_id];
}

Json FakeRunBook::wait_status(const std::string& run_id, const std::set<std::string>& statuses,
                              std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // Also returns on timeout, with whatever record exists then, so callers must check the status
  // themselves.
  changed_.wait_for(lock, limit, [&] {
    const auto found = records_.find(run_id);
    return found != records_.end() && statuses.contains(found->second.value("status", std::string()));
  });
  const auto found = records_.find(run_id);
  return found == records_.end() ? Json() : found->second;
}

}  // namespace orvex::service::testing
