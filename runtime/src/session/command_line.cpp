#include "session/command_line.hpp"

#include <algorithm>

#include "messages/runtime_messages.hpp"
#include "text/unicode.hpp"

namespace orvex::runtime {

namespace {

bool any_is(const std::vector<std::string>& args, std::string_view a, std::string_view b = {}) {
  return std::any_of(args.begin(), args.end(),
                     [&](const std::string& arg) { return arg == a || (!b.empty() && arg == b); });
}

std::optional<PermissionMode> permission_mode(std::string_view value) {
  if (value == "allow") return PermissionMode::Allow;
  if (value == "deny") return PermissionMode::Deny;
  if (value == "bridge") return PermissionMode::Bridge;
  return std::nullopt;
}

}  // namespace

CommandLine parse_command_line(const std::vector<std::string>& args) {
  if (any_is(args, "-h", "--help")) return ShowHelp{};
  if (!any_is(args, "--headless")) return ShowBanner{};

  HeadlessOptions options;
  std::optional<std::string> workspace;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!text::is_valid_utf8(arg)) return CommandLineError{messages::unknown_argument(text::utf8_lossy(arg))};
    if (arg == "--headless" || arg == "--shutdown-on-eof") continue;
    const bool takes_value = arg == "--workspace" || arg == "--permission" || arg == "--sandbox";
    if (!takes_value) return CommandLineError{messages::unknown_argument(arg)};
    if (i + 1 == args.size()) return CommandLineError{messages::missing_option_value(arg)};
    const std::string& value = args[++i];
    if (arg == "--workspace") {
      workspace = value;
    } else if (arg == "--permission") {
      auto mode = permission_mode(value);
      if (!mode) return CommandLineError{messages::invalid_permission_option(value)};
      options.permission = *mode;
    } else {
      auto sandbox = parse_sandbox_mode(value);
      if (!sandbox) return CommandLineError{sandbox.error().message};
      options.sandbox = *sandbox;
    }
  }
  if (!workspace) return CommandLineError{std::string(messages::kWorkspaceRequired)};
  options.workspace = std::move(*workspace);
  return options;
}

std::string usage_text() { return std::string(messages::kUsage); }

std::string banner_text() { return std::string(messages::kBanner); }

}  // namespace orvex::runtime
