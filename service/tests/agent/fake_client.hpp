// A ClientLink for tests: a tiny scripted device client that answers the
// agent's frames at once, records every frame it was sent, and can be
// disconnected, told to deny writes, reject batches or hold commands.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "agent_ports.hpp"

namespace orvex::service::testing {

// Frames the client sent, shared by every inbox opened on the client.
class InboxQueue {
 public:
  void push(const Json& frame);
  std::optional<Json> take(const std::function<bool(const Json&)>& match, Clock::time_point deadline,
                           const std::atomic<bool>& stop);

 private:
  std::mutex mutex_;
  std::condition_variable added_;
  std::deque<Json> frames_;
};

class FakeClient final : public ClientLink {
 public:
  bool send_frame(const std::string& client_id, const Json& frame) override;
  std::unique_ptr<FrameInbox> open_inbox(const std::string& client_id) override;

  void set_connected(bool connected);
  void deny_command_type(const std::string& type);   // its command_result is PERMISSION_DENIED
  void hold_command_type(const std::string& type);   // no answer until cancelled
  void set_batch_decision(const std::string& decision);

  std::vector<Json> sent();
  std::vector<Json> sent_of_type(const std::string& type);
  // Waits until a frame for which `match` holds has been sent.
  bool wait_sent(const std::function<bool(const Json&)>& match, std::chrono::milliseconds limit);
  // Waits until `count` frames have been sent.
  bool wait_sent_count(std::size_t count, std::chrono::milliseconds limit);
  int inboxes_open();

 private:
  std::vector<Json> answer(const Json& frame);  // with mutex_ held
  Json command_result(const Json& frame);
  void deliver(const Json& frame);

  std::mutex mutex_;
  std::condition_variable sent_changed_;
  bool connected_ = true;
  std::set<std::string> denied_;
  std::set<std::string> held_types_;
  std::set<std::string> held_;  // command_ids waiting for a cancel
  std::map<std::string, Json> results_;
  std::string batch_decision_ = "approve";
  std::vector<Json> sent_;
  std::vector<std::weak_ptr<InboxQueue>> inboxes_;
};

// The run records, merged as the service keeps them, with every update.
class FakeRunBook final : public RunBook {
 public:
  void update_run(const std::string& run_id, const Json& fields) override;
  // While blocked, update_run waits, as behind a lock someone else holds.
  void block_updates(bool blocked);

  Json record(const std::string& run_id);
  std::vector<Json> updates(const std::string& run_id);
  // Waits until the record's status is one of `statuses`; the record then.
  Json wait_status(const std::string& run_id, const std::set<std::string>& statuses,
                   std::chrono::milliseconds limit = std::chrono::seconds(10));
  Json wait_final(const std::string& run_id) { return wait_status(run_id, {"completed", "failed", "cancelled"}); }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, Json> records_;
  std::map<std::string, std::vector<Json>> updates_;
  bool blocked_ = false;
};

}  // namespace orvex::service::testing
