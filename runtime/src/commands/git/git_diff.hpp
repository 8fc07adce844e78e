// git.diff: the unified diff of the working tree (or of the index), cut to a
// byte limit at a character boundary. External diff programs and textconv
// filters are never run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/json.hpp"
#include "commands/git/git_runner.hpp"

namespace orvex::runtime {

struct GitDiffOptions {
  bool staged = false;
  std::uint64_t context_lines = 3;
  std::vector<std::string> paths;  // absolute, in request order
  std::uint64_t max_bytes = 0;     // the cut of the result
};

// The git.diff result.
struct GitDiff {
  std::string diff;
  bool truncated = false;

  bool operator==(const GitDiff&) const = default;
  protocol::Json to_json() const;  // {"diff", "truncated"}
};

// "diff", "-U<n>", "--no-ext-diff", "--no-textconv", "--no-color", then
// "--staged" when asked, then "--" and the paths when there are any.
std::vector<std::string> diff_args(const GitDiffOptions& options);

// `text` whole when it has at most `limit` bytes; otherwise its longest
// prefix of at most `limit` bytes that ends on a UTF-8 character boundary,
// with truncated true.
GitDiff truncate_at_char_boundary(std::string text, std::uint64_t limit);

// The repository check, then the diff run. A non-zero exit with a
// non-blank stderr is git_failure; with a blank stderr the output counts.
protocol::Result<GitDiff> git_diff(const GitRun& run, const GitDiffOptions& options);

}  // namespace orvex::runtime
