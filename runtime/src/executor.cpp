#include "executor.hpp"

namespace orvex::runtime {

Result<Json> execute_command(const PreparedCommand& command) {
  // No command kind has an executor branch yet: every type answers as unknown.
  return fail(unknown_command(command.request.type));
}

}  // namespace orvex::runtime
