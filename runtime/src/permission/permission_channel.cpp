/*
 * Implements the two permission prompters and the handle that waits for their answer.
 * FixedPrompter returns an answer that has already been sent. BridgePrompter keeps at most one
 * pending question under its mutex and emits the request event. That question is resolved by a
 * matching response line, by close, or by the waiter withdrawing it.
 */
#include "permission/permission_channel.hpp"

#include "protocol/ulid.hpp"

namespace orvex::runtime {

namespace {

// The answer is sent before the receiver is wrapped, so wait returns at once.
PendingAnswer ready_answer(PromptAnswer answer) {
  auto [sender, receiver] = make_oneshot<PromptAnswer>();
  sender.send(answer);
  return PendingAnswer(std::move(receiver));
}

}  // namespace

std::string_view permission_mode_name(PermissionMode mode) {
  switch (mode) {
    case PermissionMode::Allow: return "Allow";
    case PermissionMode::Deny: return "Deny";
    case PermissionMode::Bridge: return "Bridge";
  }
  return "Deny";
}

PendingAnswer::~PendingAnswer() {
  // A handle dropped without a final answer withdraws its question, so the bridge is free for the
  // next one.
  if (!answered_ && withdraw_) withdraw_();
}

WaitResult<PromptAnswer> PendingAnswer::wait(const Deadline& deadline, const CancelToken* token) {
  WaitResult<PromptAnswer> result = receiver_.wait(deadline, token);
  if (std::holds_alternative<PromptAnswer>(result) || std::holds_alternative<Closed>(result)) {
    answered_ = true;
  } else if (withdraw_) {
    answered_ = true;  // withdrawn now; nothing left to do at destruction
    withdraw_();
  }
  if (std::holds_alternative<Closed>(result)) return PromptAnswer::Closed;
  return result;
}

PendingAnswer FixedPrompter::prompt(PromptRequest) {
  // Any mode other than Allow, Bridge included, answers Deny.
  return ready_answer(mode_ == PermissionMode::Allow ? PromptAnswer::Allow : PromptAnswer::Deny);
}

PendingAnswer BridgePrompter::prompt(PromptRequest request) {
  auto [sender, receiver] = make_oneshot<PromptAnswer>();
  std::string prompt_id = protocol::new_prefixed_id("prm_");
  {
    std::lock_guard lock(mutex_);
    // Refused questions never become pending and emit no event.
    if (closed_) return ready_answer(PromptAnswer::Closed);
    if (pending_) return ready_answer(PromptAnswer::Busy);
    pending_.emplace(Pending{prompt_id, request.command_id, std::move(sender)});
  }
  // The event is emitted outside the lock; the atomic counter keeps sequence numbers distinct
  // across concurrent prompts.
  const std::uint64_t seq = next_seq_.fetch_add(1);
  events_->emit(protocol::permission_request_line(request, prompt_id, seq));
  // The weak reference stops the handle from keeping the bridge alive. Withdrawing after the
  // bridge is gone does nothing, and the same happens if the bridge was never owned by a
  // shared_ptr.
  std::weak_ptr<BridgePrompter> self = weak_from_this();
  return PendingAnswer(std::move(receiver), [self, prompt_id] {
    if (auto bridge = self.lock()) bridge->withdraw(prompt_id);
  });
}

void BridgePrompter::withdraw(const std::string& prompt_id) {
  std::lock_guard lock(mutex_);
  // The id check stops a late withdrawal of an older question from clearing a newer one.
  if (pending_ && pending_->prompt_id == prompt_id) pending_.reset();
}

void BridgePrompter::handle_line(std::string_view line) {
  const protocol::PermissionResponseRead read = protocol::read_permission_response(line);
  if (read.not_json) {
    // This close is not final: the pending question is answered Closed, but later questions are
    // still asked.
    close(false);
    return;
  }
  if (!read.response) return;
  const protocol::PermissionResponse& response = *read.response;
  // Every decision other than AllowOnce counts as Deny.
  const PromptAnswer answer = response.decision == protocol::PermissionDecision::AllowOnce
                                  ? PromptAnswer::Allow
                                  : PromptAnswer::Deny;

  std::optional<Pending> taken;
  {
    std::lock_guard lock(mutex_);
    // A response for a question that is no longer pending, or one with another command id, is
    // ignored.
    if (!pending_ || pending_->prompt_id != response.prompt_id ||
        pending_->command_id != response.command_id)
      return;
    taken = std::move(pending_);
    pending_.reset();
  }
  taken->answer.send(answer);
}

bool BridgePrompter::has_pending_prompt() const {
  std::lock_guard lock(mutex_);
  return pending_.has_value();
}

void BridgePrompter::close(bool final) {
  std::optional<Pending> taken;
  {
    std::lock_guard lock(mutex_);
    if (final) closed_ = true;
    taken = std::move(pending_);
    pending_.reset();
  }
  if (taken) taken->answer.send(PromptAnswer::Closed);
}

}  // namespace orvex::runtime
