// What the core needs of the runtime bridge: run one request on the runtime
// child, answer its open permission prompt, and stop the child. The bridge
// implementation owns the child, its lock and its command gate; the core
// never holds the AppState lock while it calls in here.
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "protocol/json.hpp"

namespace orvex::client {

namespace runtime_error {
struct BinaryNotFound { std::string text; };
struct Spawn { std::string text; };
struct NotReady {};
struct Closed {};
struct Timeout {};
struct Protocol { std::string text; };
struct Busy {};
struct Other { std::string text; };
}  // namespace runtime_error

using RuntimeChildError =
    std::variant<runtime_error::BinaryNotFound, runtime_error::Spawn, runtime_error::NotReady,
                 runtime_error::Closed, runtime_error::Timeout, runtime_error::Protocol,
                 runtime_error::Busy, runtime_error::Other>;

// "not ready", "busy: another command is active", "protocol: …", …
std::string runtime_child_error_text(const RuntimeChildError& error);

struct PermissionAnswer {
  std::string prompt_id;
  std::string command_id;
  std::string run_id;
  std::string decision;
};

class RuntimeLink {
 public:
  virtual ~RuntimeLink() = default;

  // Runs `request` on the child as command `command_id` of run `run_id`,
  // waiting at the command gate behind the commands that came first; the
  // timeout counts from the write of the request line. Answer: the
  // command_result frame (a JSON object with run_id, command_id, success,
  // result, error).
  virtual std::expected<protocol::Json, RuntimeChildError> execute(const std::string& run_id,
                                                                   const std::string& command_id,
                                                                   protocol::Json request,
                                                                   std::chrono::milliseconds timeout) = 0;

  // Writes the answer when it matches the open prompt; succeeds silently when
  // it does not. A decision other than "allow_once" or "deny" is refused.
  virtual std::expected<void, RuntimeChildError> send_permission_response(const PermissionAnswer& answer) = 0;

  // Forgets the open permission prompt; never fails.
  virtual void clear_open_prompt() = 0;

  // True while a runtime child runs (started and not yet stopped).
  virtual bool child_running() = 0;

  // Fails pending requests, closes the child's input, waits up to `grace` and
  // kills it; without a child only the bookkeeping. Never fails.
  virtual void stop_child(std::chrono::milliseconds grace) = 0;

  // The status snapshot's "sandbox_mode": how the child's commands are
  // confined ("os (Landlock)" or "software (SoftOnly)"). Fixed for the life
  // of the link; takes no lock.
  virtual std::string_view sandbox_mode() const { return "software (SoftOnly)"; }
};

}  // namespace orvex::client
