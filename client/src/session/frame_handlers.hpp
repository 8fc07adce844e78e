// Answers to the service's frames other than "command": result queries from
// the result cache, cancels, risk questions, batch approvals, and a
// protocol_error for every type the client does not know. Runs on the
// session's handler thread, one frame at a time, in arrival order.
#pragma once

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>

#include "protocol/json.hpp"
#include "session/session_runtime.hpp"

namespace orvex::client::session {

// Brings a batch approval request to the user and waits for the decision;
// none when the user did not decide within `deadline`, the request was
// replaced or dropped, or `stop` was requested (the session ended).
class BatchPrompter {
 public:
  virtual ~BatchPrompter() = default;
  virtual std::optional<std::string> ask(const protocol::Json& frame, std::chrono::milliseconds deadline,
                                         std::stop_token stop) = 0;
};

// The reply frame, or none.
std::optional<protocol::Json> handle_server_frame(const protocol::Json& frame, std::chrono::milliseconds deadline,
                                                  SessionRuntime& runtime, BatchPrompter& prompter,
                                                  std::stop_token stop = {});

}  // namespace orvex::client::session
