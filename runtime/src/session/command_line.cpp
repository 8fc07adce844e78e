#include "session/command_line.hpp"

#include <algorithm>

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
    if (!text::is_valid_utf8(arg)) return CommandLineError{"bilinmeyen argüman: " + text::utf8_lossy(arg)};
    if (arg == "--headless" || arg == "--shutdown-on-eof") continue;
    const bool takes_value = arg == "--workspace" || arg == "--permission" || arg == "--sandbox";
    if (!takes_value) return CommandLineError{"bilinmeyen argüman: " + arg};
    if (i + 1 == args.size()) return CommandLineError{arg + " değeri eksik"};
    const std::string& value = args[++i];
    if (arg == "--workspace") {
      workspace = value;
    } else if (arg == "--permission") {
      auto mode = permission_mode(value);
      if (!mode) return CommandLineError{"geçersiz --permission: " + value + " (allow|deny|bridge)"};
      options.permission = *mode;
    } else {
      auto sandbox = parse_sandbox_mode(value);
      if (!sandbox) return CommandLineError{sandbox.error().message};
      options.sandbox = *sandbox;
    }
  }
  if (!workspace) return CommandLineError{"--workspace zorunlu"};
  options.workspace = std::move(*workspace);
  return options;
}

std::string usage_text() {
  return "Usage:\n"
         "  orvex-runtime --headless --workspace <path> [--permission allow|deny|bridge] "
         "[--sandbox software|os] [--shutdown-on-eof]\n"
         "\n"
         "--permission  Headless PermissionPrompter (default: deny). Lab: allow. Product UI: bridge.\n"
         "--sandbox     software = açık SoftwareOnly; os = OsEnforced+FS+net (default if omitted: "
         "env ORVEX_SANDBOX or os).\n"
         "stdout        NDJSON response/event only\n"
         "stderr        diagnostics\n";
}

std::string banner_text() {
  return "orvex-runtime 0.1.0 — lab: --headless --workspace <path> [--permission allow|deny] "
         "[--sandbox software|os]\n"
         "Testler: scripts/test (CTest), elle deneme: scripts/run <klasör>\n";
}

}  // namespace orvex::runtime
