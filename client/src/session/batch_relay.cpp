/*
 * Publishes a batch approval request as a UI event, then waits in 25 ms slices for a decision that
 * arrives through a sender left in the shared state. The wait ends at the deadline, on a stop
 * request, or when the sender is replaced.
 */
#include "session/batch_relay.hpp"

#include <future>

namespace orvex::client::session {

std::optional<std::string> StateBatchPrompter::ask(const protocol::Json& frame, std::chrono::milliseconds deadline,
                                                   std::stop_token stop) {
  BatchDecisionSender sender;
  auto decision = sender.get_future();
  // The responder finds the sender in AppState. When a newer request overwrites it, the older
  // waiter's get() throws future_error and that waiter returns nullopt.
  state_.lock()->pending_batch_decision = std::move(sender);  // drops the sender of an older request
  events_.emit(std::string(kBatchApprovalEvent), frame);
  auto until = std::chrono::steady_clock::now() + deadline;
  // Short slices let a stop request end the wait within about 25 ms instead of only at the
  // deadline.
  constexpr std::chrono::milliseconds kSlice{25};
  while (!stop.stop_requested()) {
    auto now = std::chrono::steady_clock::now();
    if (now >= until) return std::nullopt;
    auto wait = std::min<std::chrono::steady_clock::duration>(until - now, kSlice);
    if (decision.wait_for(wait) != std::future_status::ready) continue;
    try {
      return decision.get();
    } catch (const std::future_error&) {
      return std::nullopt;  // replaced by a newer request
    }
  }
  return std::nullopt;
}

}  // namespace orvex::client::session
