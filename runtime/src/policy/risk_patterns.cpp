/*
 * Judges one parsed command segment against fixed name lists. classify_segment tries the deny
 * rows, then the danger rows, then the allow rows, and the first row that matches wins; a program
 * no row names is asked by default. A segment that would be allowed is still asked when it uses
 * shell constructs or git options that write or run. Rows compare lower-cased argument copies
 * against the program name exactly as the segment holds it. precheck_command_line scans the whole
 * line for encoded or piped-download patterns, and uses_network flags a segment by program and
 * first argument.
 */
#include "policy/risk_patterns.hpp"

#include <algorithm>
#include <initializer_list>

#include "policy/ascii_text.hpp"

namespace orvex::runtime {

namespace {

using Names = std::initializer_list<std::string_view>;
using Args = std::vector<std::string>;

bool is_one_of(std::string_view name, Names names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Exact equality per argument, unlike any_contains, which matches substrings.
bool any_is(const Args& args, Names values) {
  return std::any_of(args.begin(), args.end(), [&](const std::string& a) { return is_one_of(a, values); });
}

bool any_contains(const Args& args, std::string_view needle) {
  return std::any_of(args.begin(), args.end(),
                     [&](const std::string& a) { return a.find(needle) != std::string::npos; });
}

bool any_starts_with(const Args& args, std::string_view prefix) {
  return std::any_of(args.begin(), args.end(), [&](const std::string& a) { return a.starts_with(prefix); });
}

// Only the first argument counts, so "git -c x=y log" is not treated as log.
bool first_is(const Args& args, Names values) { return !args.empty() && is_one_of(args.front(), values); }

bool is_deletion(std::string_view program) {
  return is_one_of(program, {"rm", "rd", "del", "rmdir", "erase", "remove-item"});
}

bool is_registry_tool(std::string_view program) {
  return is_one_of(program, {"reg", "regedit", "set-itemproperty", "new-itemproperty", "remove-itemproperty"});
}

// Exact tokens, so "/tmp" does not match. The ":/" suffix catches any drive root such as "d:/".
bool deletes_whole_target(const Args& args) {
  return std::any_of(args.begin(), args.end(), [](const std::string& a) {
    return is_one_of(a, {"/", "\\", "~", "c:", "/*", "\\*", "c:\\", "c:/", "-rf/", "/home", "$home"}) ||
           (a.size() >= 2 && a.ends_with(":/"));
  });
}

bool denied(std::string_view program, const Args& args) {
  // A prefix test, so "mkfs.ext4" is denied too.
  if (program.starts_with("mkfs")) return true;
  if (is_one_of(program, {"fdisk", "format", "parted", "diskpart", "diskutil", "clear-disk", "format-volume"}))
    return true;
  // dd is denied only when it writes to a device or physical drive; otherwise it reaches the
  // danger list.
  if (program == "dd") return any_contains(args, "of=/dev/") || any_contains(args, "physicaldrive");
  if (program == "cipher") return any_contains(args, "/w");
  // Registry tools are denied only when touching hklm; any other use is dangerous instead.
  if (is_registry_tool(program)) return any_contains(args, "hklm");
  if (is_deletion(program)) return deletes_whole_target(args);
  return false;
}

bool dangerous_git(const Args& args) {
  // Words are matched at any position, so "git push origin main --force" matches.
  if (any_is(args, {"push"}) && (any_is(args, {"--force", "-f"}) || any_contains(args, "--force-with-lease")))
    return true;
  if (any_is(args, {"reset"}) && any_is(args, {"--hard"})) return true;
  // The prefix covers combined flags such as "-fd" and "-fdx".
  return any_is(args, {"clean"}) && any_starts_with(args, "-f");
}

bool dangerous(std::string_view program, const Args& args) {
  if (is_deletion(program) || is_registry_tool(program)) return true;
  // These programs are dangerous whatever their arguments. dd and cipher reach here only when
  // their deny rows did not match.
  if (is_one_of(program, {"dd", "cipher", "sc", "iex", "sudo", "eval", "shred", "runas", "icacls", "reboot",
                          "takeown", "bcdedit", "crontab", "shutdown", "schtasks", "certutil", "systemctl",
                          "invoke-expression"}))
    return true;
  if (program == "net") return first_is(args, {"user"});
  if (program == "find") return any_is(args, {"-delete"});
  // Arguments are lowered, so "-R" counts as "-r".
  if (program == "chmod" || program == "chown") return any_is(args, {"-r"});
  if (program == "git") return dangerous_git(args);
  return false;
}

bool allowed(std::string_view program, const Args& args) {
  if (is_one_of(program, {"ls", "dir", "pwd", "echo", "pytest", "write-output", "get-location", "get-childitem"}))
    return true;
  if (program == "git") return first_is(args, {"log", "tag", "diff", "show", "status", "branch", "rev-parse"});
  if (program == kBuildTool) return first_is(args, {"fmt", "test", "check", "build", kBuildToolLint});
  if (program == "python" || program == "python3")
    return args.size() >= 2 && args[0] == "-m" && args[1] == "pytest";
  return false;
}

// git options that write files or run programs. git accepts any unambiguous
// prefix of a long option, so "--out=f" counts as "--output=f".
bool unsafe_git_option(std::string_view arg) {
  if (arg.starts_with("--")) {
    std::string_view name = arg.substr(2);
    name = name.substr(0, name.find('='));
    // "--" alone or "--=x" has an empty name, which would otherwise be a prefix of every option.
    if (name.empty()) return false;
    for (std::string_view option : {"output", "exec", "ext-diff", "upload-pack"})
      if (option.starts_with(name) || name.starts_with(option)) return true;
    return false;
  }
  // This also matches attached values like "-cfoo=bar". Since arguments are lowered, "-C dir"
  // matches as well.
  return arg.starts_with("-o") || arg.starts_with("-c");
}

// Programs whose deny, danger or allow rows look at the arguments.
bool rows_read_args(std::string_view program) {
  return is_deletion(program) || is_registry_tool(program) || program == kBuildTool ||
         is_one_of(program, {"dd", "cipher", "net", "find", "chmod", "chown", "git", "python", "python3"});
}

// The lower-cased arguments, copied only for programs whose rows read them.
Args lowered_args(const CommandSegment& segment) {
  Args args;
  // Other programs get an empty list. Any program whose rows read arguments must be named in
  // rows_read_args, or its rows see no arguments at all.
  if (!rows_read_args(segment.program)) return args;
  args.reserve(segment.args.size());
  for (const std::string& arg : segment.args) args.push_back(ascii_lowered(arg));
  return args;
}

}  // namespace

std::string_view reason_of(RiskLevel level) {
  switch (level) {
    case RiskLevel::Allowlist: return kReasonAllowlist;
    case RiskLevel::DefaultAsk: return kReasonDefaultAsk;
    case RiskLevel::DangerPattern: return kReasonDangerPattern;
    case RiskLevel::DenyPattern: return kReasonDenyPattern;
  }
  // Reached only for a value outside the four named levels.
  return kReasonDenyPattern;
}

std::optional<std::string_view> precheck_command_line(std::string_view text) {
  // Lowering once makes "-EncodedCommand" match. The substring tests ignore quoting and position
  // in the line.
  const std::string line = ascii_lowered(text);
  const auto has = [&](std::string_view needle) { return line.find(needle) != std::string::npos; };
  if (has("-enc ") || has("-encodedcommand") || has("base64 -d") || has("base64 --decode"))
    return kReasonDangerPattern;
  // The pipe and the downloader may sit anywhere in the line. "| sh" needs exactly one space after
  // the bar.
  if ((has("| sh") || has("| bash") || has("| zsh")) && (has("curl") || has("wget")))
    return kReasonDangerPattern;
  if (has("| iex") || has("| invoke-expression")) return kReasonDangerPattern;
  return std::nullopt;
}

SegmentRisk classify_segment(const CommandSegment& segment) {
  const Args args = lowered_args(segment);
  const std::string_view program = segment.program;
  // Deny is checked before the network test and always reports network as false.
  if (denied(program, args)) return {kReasonDenyPattern, RiskLevel::DenyPattern, false};
  const bool network = uses_network(segment);
  if (dangerous(program, args)) return {kReasonDangerPattern, RiskLevel::DangerPattern, network};
  if (!allowed(program, args)) return {kReasonDefaultAsk, RiskLevel::DefaultAsk, network};
  if (!segment.plain) return {kReasonShellConstruct, RiskLevel::DefaultAsk, network};
  // The unsafe-option check is reached only for git commands that passed the allow rows and are
  // plain, such as "git log --output=f".
  if (program == "git" && std::any_of(args.begin(), args.end(), [](const std::string& a) {
        return unsafe_git_option(a);
      }))
    return {kReasonGitUnsafeOption, RiskLevel::DefaultAsk, network};
  return {kReasonAllowlist, RiskLevel::Allowlist, network};
}

bool uses_network(const CommandSegment& segment) {
  const std::string_view program = segment.program;
  // Raw arguments are used here, not lowered ones, so "INSTALL" does not match.
  const Args& args = segment.args;
  if (is_one_of(program, {"nc", "ncat", "ssh", "scp", "telnet", "curl", "wget", "iwr", "invoke-webrequest",
                          "invoke-restmethod"}))
    return true;
  if (is_one_of(program, {"pip", "pip3", kBuildTool})) return first_is(args, {"install"});
  if (is_one_of(program, {"npm", "pnpm", "yarn"})) return first_is(args, {"install", "add", "ci"});
  if (program == "git") return first_is(args, {"pull", "push", "clone", "fetch"});
  return false;
}

}  // namespace orvex::runtime
