// The guard every git command passes first: the working folder lies in a git
// repository whose top folder and git folder both lie inside the workspace.
#pragma once

#include <string_view>

#include "commands/git/git_runner.hpp"
#include "protocol/runtime_error.hpp"

namespace orvex::runtime {

// Whether `path` is `root` or lies below it, comparing "/"-separated
// components byte for byte (case matters; empty components and interior "."
// are ignored). A root without components contains every path.
bool path_within(std::string_view root, std::string_view path);

// Checks run.cwd with two git runs (each with the full timeout):
// not_a_repository when cwd is no folder or git finds no repository there,
// repository_outside_workspace when the top folder or the git folder lies
// outside run.root, git_failure for another failed query, and any error of
// run_git unchanged.
protocol::Status git_repo_check(const GitRun& run);

}  // namespace orvex::runtime
