// The executor's branches for git.status, git.diff and git.commit: each runs
// the repository check and then its git runs one after another, every run
// with the command's whole timeout from its own start and the command's
// cancellation.
#pragma once

#include "pipeline/executor.hpp"

namespace orvex::runtime {

protocol::Result<protocol::Json> run_git_status(const PreparedCommand& command);
protocol::Result<protocol::Json> run_git_diff(const PreparedCommand& command);
protocol::Result<protocol::Json> run_git_commit(const PreparedCommand& command);

}  // namespace orvex::runtime
