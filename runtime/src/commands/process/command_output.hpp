// CommandOutput: the result record of terminal.run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "protocol/json.hpp"

namespace orvex::runtime {

struct CommandOutput {
  // The exit code of a shell that exited, or the number of the signal that
  // killed it; exactly one of the two is set.
  std::optional<std::int32_t> exit_code;
  std::optional<std::int32_t> signal;
  std::string stdout_text;  // empty when the output was streamed
  std::string stderr_text;
  bool truncated = false;
  std::uint64_t duration_ms = 0;

  // {"duration_ms", "exit_code" (or null), "signal" (or null), "stderr",
  // "stdout", "truncated"}.
  protocol::Json to_json() const;
};

}  // namespace orvex::runtime
