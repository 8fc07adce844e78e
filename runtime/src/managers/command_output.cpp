/*
 * Turns a finished command's result into a JSON object, passing exit code and signal through
 * json_or_null.
 */
#include "managers/command_output.hpp"

namespace orvex::runtime {

Json CommandOutput::to_json() const {
  return Json{{"duration_ms", duration_ms},       {"exit_code", json_or_null(exit_code)},
              {"signal", json_or_null(signal)},   {"stderr", stderr_text},
              {"stdout", stdout_text},            {"truncated", truncated}};
}

}  // namespace orvex::runtime
