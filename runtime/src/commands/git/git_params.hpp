// Parameter readers of git.status, git.diff and git.commit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/json.hpp"
#include "protocol/runtime_error.hpp"

namespace orvex::runtime {

struct GitStatusParams {
  std::optional<std::string> cwd;

  bool operator==(const GitStatusParams&) const = default;
};

inline constexpr std::uint64_t kDefaultContextLines = 3;

struct GitDiffParams {
  std::optional<std::string> cwd;
  bool staged = false;
  std::vector<std::string> paths;
  std::uint64_t context_lines = kDefaultContextLines;
  std::optional<std::uint64_t> max_bytes;  // at least 1; default and cap applied later

  bool operator==(const GitDiffParams&) const = default;
};

struct GitCommitParams {
  std::string message;  // not blank; stored as sent, blanks included
  std::optional<std::string> cwd;
  std::vector<std::string> paths;
  bool all = false;
  bool allow_empty = false;

  bool operator==(const GitCommitParams&) const = default;
};

protocol::Result<GitStatusParams> parse_status_params(const protocol::Json& params);
protocol::Result<GitDiffParams> parse_diff_params(const protocol::Json& params);
protocol::Result<GitCommitParams> parse_commit_params(const protocol::Json& params);

}  // namespace orvex::runtime
