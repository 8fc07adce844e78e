// git.status: the branch, its upstream and the changed files of the
// repository around the working folder.
#pragma once

#include "commands/git/git_porcelain.hpp"
#include "commands/git/git_runner.hpp"

namespace orvex::runtime {

// The repository check, then `git status --porcelain=v2 --branch` read by
// parse_status_porcelain; a failed run is git_failure.
protocol::Result<GitStatus> git_status(const GitRun& run);

}  // namespace orvex::runtime
