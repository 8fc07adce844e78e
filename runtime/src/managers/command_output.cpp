#include "managers/command_output.hpp"

namespace orvex::runtime {

namespace {

Json optional_int(const std::optional<std::int32_t>& value) {
  return value ? Json(*value) : Json(nullptr);
}

}  // namespace

Json CommandOutput::to_json() const {
  return Json{{"duration_ms", duration_ms},       {"exit_code", optional_int(exit_code)},
              {"signal", optional_int(signal)},   {"stderr", stderr_text},
              {"stdout", stdout_text},            {"truncated", truncated}};
}

}  // namespace orvex::runtime
