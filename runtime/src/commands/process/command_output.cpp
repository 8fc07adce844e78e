/*
 * Serialises the terminal.run record to JSON, writing an unset exit code or signal as null instead
 * of leaving the key out.
 */
#include "commands/process/command_output.hpp"

namespace orvex::runtime {

protocol::Json CommandOutput::to_json() const {
  return protocol::Json{{"duration_ms", duration_ms},       {"exit_code", protocol::json_or_null(exit_code)},
              {"signal", protocol::json_or_null(signal)},   {"stderr", stderr_text},
              {"stdout", stdout_text},            {"truncated", truncated}};
}

}  // namespace orvex::runtime
