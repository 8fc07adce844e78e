// Brings a batch approval request to the page as the UI event
// "batch_approval_request" and waits for the user's decision, which the
// respond_batch command delivers through the state's pending decision. A
// newer request replaces the waiting one, whose wait then ends undecided.
#pragma once

#include "ports/ui_events.hpp"
#include "session/frame_handlers.hpp"
#include "state/app_state.hpp"

namespace orvex::client::session {

inline constexpr std::string_view kBatchApprovalEvent = "batch_approval_request";

class StateBatchPrompter final : public BatchPrompter {
 public:
  StateBatchPrompter(AppState& state, UiEvents& events) : state_(state), events_(events) {}
  std::optional<std::string> ask(const protocol::Json& frame, std::chrono::milliseconds deadline,
                                 std::stop_token stop) override;

 private:
  AppState& state_;
  UiEvents& events_;
};

}  // namespace orvex::client::session
