#include "executor_search.hpp"

namespace orvex::runtime {

Result<Json> run_code_search(const PreparedCommand& command) {
  // Not built yet: answers as an unknown command.
  return fail(unknown_command(command.request.type));
}

}  // namespace orvex::runtime
