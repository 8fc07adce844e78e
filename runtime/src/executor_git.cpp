/*
 * Each git command answers with the unknown-command error for its request's type.
 */
#include "executor_git.hpp"

namespace orvex::runtime {

Result<Json> run_git_status(const PreparedCommand& command) {
  return fail(unknown_command(command.request.type));
}
Result<Json> run_git_diff(const PreparedCommand& command) {
  return fail(unknown_command(command.request.type));
}
Result<Json> run_git_commit(const PreparedCommand& command) {
  return fail(unknown_command(command.request.type));
}

}  // namespace orvex::runtime
