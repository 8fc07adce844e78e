// The executor's branches for git.status, git.diff and git.commit: each runs
// the repository check and then its git runs one after another, every run
// with the command's whole timeout from its own start and the command's
// cancellation.
#pragma once

#include "commands/command_support/command_context.hpp"
#include "commands/git/git_params.hpp"
#include "protocol/json.hpp"

namespace orvex::runtime {

protocol::Result<protocol::Json> run_git_status(const CommandContext& context, GitStatusParams params);
protocol::Result<protocol::Json> run_git_diff(const CommandContext& context, GitDiffParams params);
protocol::Result<protocol::Json> run_git_commit(const CommandContext& context, GitCommitParams params);

}  // namespace orvex::runtime
