/*
 * Takes each permission prompt off a link's broadcast, denies it through the link when the
 * ask-only check claims it, and otherwise emits it to the page. The loop ends only when the
 * broadcast closes or the stop token is raised.
 */
#include "runtime_link/permission_forwarder.hpp"

#include <unistd.h>

namespace orvex::client::runtime_link {
namespace {

// Writes straight to stderr and loops over partial writes; an error or a zero-byte write ends the
// line silently.
void log_line(const std::string& text) {
  const std::string line = "orvex-client: " + text + "\n";
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t wrote = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (wrote <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(wrote));
  }
}

void deny(const std::weak_ptr<RuntimeBridge>& weak, const PermissionPromptPayload& prompt) {
  // The link is held weakly, so once it has gone the prompt is dropped unanswered.
  auto link = weak.lock();
  if (!link) return;
  auto sent = link->send_permission_response({prompt.prompt_id, prompt.command_id, prompt.run_id, "deny"});
  if (!sent) log_line("ask-mode auto-deny failed: " + runtime_child_error_text(sent.error()));
}

}  // namespace

AskOnlyCheck ask_only_run_of(AppState& state) {
  return [&state](const PermissionPromptPayload& prompt) {
    auto fields = state.lock();
    return fields->run.start_action == "ask_task" && fields->run.run_id == prompt.run_id;
  };
}

void run_permission_forwarder(PromptReceiver receiver, std::weak_ptr<RuntimeBridge> link, UiEvents& events,
                              AskOnlyCheck ask_only, std::stop_token stop) {
  while (true) {
    // No deadline is passed, so TimedOut here can only mean the stop token was raised.
    PromptReceived received = receiver.receive(std::nullopt, stop);
    if (std::holds_alternative<prompt_receive::Closed>(received) ||
        std::holds_alternative<prompt_receive::TimedOut>(received)) {
      return;
    }
    // Older prompts fell out of the kept slots; the count is logged and reading resumes at the
    // oldest kept prompt.
    if (auto* lagged = std::get_if<prompt_receive::Lagged>(&received)) {
      log_line("permission_request lagged by " + std::to_string(lagged->missed));
      continue;
    }
    const auto& prompt = std::get<PermissionPromptPayload>(received);
    // An empty check sends every prompt to the page.
    if (ask_only && ask_only(prompt)) {
      deny(link, prompt);
      continue;
    }
    events.emit(std::string(kPermissionRequestEvent), prompt_payload_json(prompt));
  }
}

}  // namespace orvex::client::runtime_link
