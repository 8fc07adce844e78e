// The permission prompt forwarder: takes each prompt off the link's
// broadcast and either denies it at once (the current run is an ask-only
// run) or shows it to the page as the UI event "permission_request". It
// holds only a receiver and a weak handle of the link, so it ends when its
// link goes; it never keeps an old link alive.
#pragma once

#include <functional>
#include <memory>
#include <stop_token>

#include "ports/ui_events.hpp"
#include "runtime_link/bridge.hpp"
#include "state/app_state.hpp"

namespace orvex::client::runtime_link {

inline constexpr std::string_view kPermissionRequestEvent = "permission_request";

// Whether a prompt belongs to an ask-only run and is denied without asking.
using AskOnlyCheck = std::function<bool(const PermissionPromptPayload&)>;

// The run of `state` is an ask-only run ("ask_task") with the prompt's run id.
AskOnlyCheck ask_only_run_of(AppState& state);

// Runs until the broadcast closes (its link went) or `stop` is raised.
// Subscribe before the call (subscribe_prompts) so no prompt sent after the
// subscription is missed.
void run_permission_forwarder(PromptReceiver receiver, std::weak_ptr<RuntimeBridge> link, UiEvents& events,
                              AskOnlyCheck ask_only, std::stop_token stop = {});

}  // namespace orvex::client::runtime_link
