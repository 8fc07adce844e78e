// The reader of `git status --porcelain=v2 --branch` output, and the line
// splitting shared with the other readers of git output.
//
// Lines read (git's documented porcelain v2 format, without -z):
//   # branch.head <name>            # branch.upstream <name>
//   # branch.ab +<ahead> -<behind>  (other "#" lines are skipped)
//   1 <XY> <sub> <mH> <mI> <mW> <hH> <hI> <path>
//   2 <XY> <sub> <mH> <mI> <mW> <hH> <hI> <Xscore> <path>\t<origPath>
//   u <XY> <sub> <m1> <m2> <m3> <mW> <h1> <h2> <h3> <path>
//   ? <path>                        ! <path>
// Paths are kept as git printed them, quoting included.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "protocol/json.hpp"

namespace orvex::runtime {

struct GitStatusEntry {
  std::string path;
  std::string index;     // one character: X, "?" untracked, "!" ignored
  std::string worktree;  // one character: Y, "?" untracked, "!" ignored

  bool operator==(const GitStatusEntry&) const = default;
  protocol::Json to_json() const;  // {"index", "path", "worktree"}
};

// The git.status result.
struct GitStatus {
  std::string branch = "HEAD";
  std::optional<std::string> upstream;
  std::optional<std::int64_t> ahead;
  std::optional<std::int64_t> behind;
  bool clean = true;  // no entries
  std::vector<GitStatusEntry> files;

  bool operator==(const GitStatus&) const = default;
  // {"ahead"?, "behind"?, "branch", "clean", "files", "upstream"?}: absent
  // optional members are left out.
  protocol::Json to_json() const;
};

// Lines split at "\n", one "\r" before each "\n" removed; no empty line
// after a final "\n".
std::vector<std::string_view> output_lines(std::string_view text);

// The first and second character of XY, "." for a missing one.
std::pair<std::string, std::string> split_xy(std::string_view xy);

// Reads the whole status output; lines of no known form are skipped.
GitStatus parse_status_porcelain(std::string_view text);

}  // namespace orvex::runtime
