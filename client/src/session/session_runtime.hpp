// What the server session needs of one runtime link: run a command (answered
// from the result cache when its id ran before), look a result up, cancel,
// ask a risk question, and hold the user's approved batch. Every call blocks
// at most for its own wait and is safe from any thread.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>

#include "ports/runtime_link.hpp"
#include "protocol/json.hpp"

namespace orvex::client::session {

class SessionRuntime {
 public:
  virtual ~SessionRuntime() = default;

  // The command_result frame built from the runtime's response, or the
  // cached frame of an earlier run of `command_id`.
  virtual std::expected<protocol::Json, RuntimeChildError> execute(const std::string& run_id,
                                                                   const std::string& command_id,
                                                                   protocol::Json request,
                                                                   std::chrono::milliseconds limit) = 0;

  // The cached command_result frame of a finished command.
  virtual std::optional<protocol::Json> lookup_result(const std::string& command_id) = 0;

  // Forgets the open prompt and writes one cancel line; failures are ignored.
  virtual void cancel(const std::string& command_id) = 0;

  // Writes the risk_query line and waits up to `deadline` for the answer
  // routed back by its risk_id. A risk_id pending or asked before is refused.
  virtual std::expected<protocol::Json, RuntimeChildError> risk_query(const protocol::Json& query,
                                                                      std::chrono::milliseconds deadline) = 0;

  // Replaces the approved batch members (a JSON array) and resets the cursor.
  virtual void approve_batch(const protocol::Json& members) = 0;
};

}  // namespace orvex::client::session
