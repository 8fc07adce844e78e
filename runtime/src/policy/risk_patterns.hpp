// Fixed pattern tables that judge one simple command: a deny table, a danger
// table and an allow table keyed by program name, the whole-line pre-check for
// encoded commands and download-and-run pipes, and the network-use table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvex::runtime {

// Ordered risk levels; each has one reason string.
enum class RiskLevel : std::uint8_t { Allowlist = 0, DefaultAsk = 1, DangerPattern = 2, DenyPattern = 3 };

inline constexpr std::string_view kReasonAllowlist = "allowlist";
inline constexpr std::string_view kReasonDefaultAsk = "default_ask";
inline constexpr std::string_view kReasonDangerPattern = "danger_pattern";
inline constexpr std::string_view kReasonDenyPattern = "deny_pattern";
// Level 1: a line the classifier cannot read (shell kind, or no word at all).
inline constexpr std::string_view kReasonUnparsed = "unparsed";
// Level 1: an allow-listed program whose piece is not plain words (command or
// process substitution, redirection, lone "&", grouping, a backslash escape in
// POSIX text, a quoted line break).
inline constexpr std::string_view kReasonShellConstruct = "shell_construct";
// Level 1: an allow-listed git command with an option that writes files or
// runs programs (--output, -o, -c, --exec, --ext-diff, --upload-pack).
inline constexpr std::string_view kReasonGitUnsafeOption = "git_unsafe_option";

// The reason string that belongs to a level.
std::string_view reason_of(RiskLevel level);

// The build tool of the allow and network tables, and its lint subcommand.
inline constexpr std::string_view kBuildTool = "cargo";
inline constexpr std::string_view kBuildToolLint = "clippy";

// One simple command: the program's last path component, ASCII lower-cased,
// without one trailing ".exe", ".cmd" or ".bat"; the other words as written.
struct CommandSegment {
  std::string program;
  std::vector<std::string> args;
  // False when the piece the command came from holds more than plain words;
  // such a command is never allow-listed.
  bool plain = true;

  bool operator==(const CommandSegment&) const = default;
};

struct SegmentRisk {
  std::string_view reason;  // a static reason string
  RiskLevel level = RiskLevel::DefaultAsk;
  bool network = false;  // always false at level 3
};

// "danger_pattern" when the whole line holds an encoded command, a download
// piped into a shell, or a pipe into Invoke-Expression; else none.
std::optional<std::string_view> precheck_command_line(std::string_view text);

// Deny table, then danger and allow rows of the program, else "default_ask".
SegmentRisk classify_segment(const CommandSegment& segment);

// Download tools, remote shells, package installs, remote git operations.
// Arguments are compared exactly as written.
bool uses_network(const CommandSegment& segment);

}  // namespace orvex::runtime
