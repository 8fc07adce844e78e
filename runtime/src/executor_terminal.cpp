#include "executor_terminal.hpp"

namespace orvex::runtime {

Result<Json> run_terminal(const PreparedCommand& command) {
  // Not built yet: answers as an unknown command.
  return fail(unknown_command(command.request.type));
}

}  // namespace orvex::runtime
