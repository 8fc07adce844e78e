// git.commit: stages the given paths, commits, and reports the new commit.
// Like every git run, the staging and the commit run no repository hook
// (git_runner.hpp).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/json.hpp"
#include "commands/git/git_runner.hpp"

namespace orvex::runtime {

struct GitCommitOptions {
  std::string message;             // passed unchanged
  std::vector<std::string> paths;  // absolute, in request order; staged first
  bool all = false;
  bool allow_empty = false;
};

// The git.commit result.
struct GitCommit {
  std::string commit;  // the new HEAD's hash
  std::string branch;
  std::uint64_t files_changed = 0;  // a count, not a list

  bool operator==(const GitCommit&) const = default;
  protocol::Json to_json() const;  // {"branch", "commit", "files_changed"}
};

// "commit", "-m", message, "--no-status", then "-a" and "--allow-empty" when
// asked.
std::vector<std::string> commit_args(const GitCommitOptions& options);

// The number of non-empty lines (a line of blanks counts).
std::uint64_t count_nonempty_lines(std::string_view text);

// The repository check; "add -- paths" when there are paths; the commit; then rev-parse HEAD, rev-parse --abbrev-ref HEAD and
// show --name-only HEAD for the record. The first failure ends it, leaving
// what earlier steps did (staged paths, a made commit) in place.
protocol::Result<GitCommit> git_commit(const GitRun& run, const GitCommitOptions& options);

}  // namespace orvex::runtime
