// The executor's branches for git.status, git.diff and git.commit.
#pragma once

#include "executor.hpp"

namespace orvex::runtime {

Result<Json> run_git_status(const PreparedCommand& command);
Result<Json> run_git_diff(const PreparedCommand& command);
Result<Json> run_git_commit(const PreparedCommand& command);

}  // namespace orvex::runtime
