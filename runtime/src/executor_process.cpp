/*
 * Both process commands answer with the unknown-command error for the request's type.
 */
#include "executor_process.hpp"

namespace orvex::runtime {

Result<Json> run_process_start(const PreparedCommand& command) {
  return fail(unknown_command(command.request.type));
}
Result<Json> run_process_stop(const PreparedCommand& command) {
  return fail(unknown_command(command.request.type));
}

}  // namespace orvex::runtime
