// The permission prompter: how the permission check asks the user.
//
// FixedPrompter answers every question at once (lab modes allow and deny).
// BridgePrompter emits a "permission.request" event and waits for the
// client's "permission_response" line; it holds one question at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "protocol/json.hpp"
#include "protocol/ndjson_writer.hpp"
#include "protocol/permission_records.hpp"
#include "kit/oneshot.hpp"

namespace orvex::runtime {

enum class PermissionMode : std::uint8_t { Allow, Deny, Bridge };

// "Allow", "Deny", "Bridge": the names used in diagnostics.
std::string_view permission_mode_name(PermissionMode mode);

// The question as the "permission.request" event carries it.
using PromptRequest = protocol::PermissionRequest;

enum class PromptAnswer : std::uint8_t { Allow, Deny, Busy, Closed };

// A question in flight. Waiting ends with the answer, or with TimedOut or
// Cancelled when the caller gives up; giving up withdraws the question from
// the bridge, so the next question is asked normally.
class PendingAnswer {
 public:
  PendingAnswer(Receiver<PromptAnswer> receiver, std::function<void()> withdraw = nullptr)
      : receiver_(std::move(receiver)), withdraw_(std::move(withdraw)) {}
  PendingAnswer(PendingAnswer&& other) noexcept
      : receiver_(std::move(other.receiver_)),
        withdraw_(std::exchange(other.withdraw_, nullptr)),
        answered_(std::exchange(other.answered_, true)) {}
  PendingAnswer& operator=(PendingAnswer&&) = delete;
  ~PendingAnswer();

  // A sender dropped without an answer reads as Closed.
  WaitResult<PromptAnswer> wait(const Deadline& deadline, const CancelToken* token);

 private:
  Receiver<PromptAnswer> receiver_;
  std::function<void()> withdraw_;
  bool answered_ = false;
};

class PermissionPrompter {
 public:
  virtual ~PermissionPrompter() = default;
  virtual PendingAnswer prompt(PromptRequest request) = 0;
};

class FixedPrompter final : public PermissionPrompter {
 public:
  explicit FixedPrompter(PermissionMode mode) : mode_(mode) {}
  PendingAnswer prompt(PromptRequest request) override;

 private:
  PermissionMode mode_;
};

class BridgePrompter final : public PermissionPrompter,
                             public std::enable_shared_from_this<BridgePrompter> {
 public:
  explicit BridgePrompter(std::shared_ptr<protocol::EventSink> events) : events_(std::move(events)) {}

  PendingAnswer prompt(PromptRequest request) override;

  // A "permission_response" line from the client; answers the pending
  // question when prompt_id and command_id match. A line that is no JSON
  // closes it.
  void handle_line(std::string_view line);

  bool has_pending_prompt() const;

  // Answers the pending question with Closed. A final close (end of input or
  // a read failure) also refuses every later question at once.
  void close(bool final);

 private:
  struct Pending {
    std::string prompt_id;
    std::string command_id;
    Sender<PromptAnswer> answer;
  };
  void withdraw(const std::string& prompt_id);

  std::shared_ptr<protocol::EventSink> events_;
  mutable std::mutex mutex_;  // guards pending_ and closed_
  std::optional<Pending> pending_;
  bool closed_ = false;
  std::atomic<std::uint64_t> next_seq_{1};
};

}  // namespace orvex::runtime
