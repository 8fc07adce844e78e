// The runtime's command line: options, usage text and banner.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "permission/permission_channel.hpp"
#include "sandbox/sandbox_mode.hpp"

namespace orvex::runtime {

struct HeadlessOptions {
  std::string workspace;        // kept as given
  bool shutdown_on_eof = true;  // always true; the switch is accepted
  PermissionMode permission = PermissionMode::Deny;
  std::optional<SandboxConfig> sandbox;  // none: the session reads the environment
};

struct ShowHelp {};    // status 0, usage text
struct ShowBanner {};  // status 2, banner
struct CommandLineError {
  std::string message;  // printed after "orvex-runtime: ", then the usage text
};

using CommandLine = std::variant<HeadlessOptions, ShowHelp, ShowBanner, CommandLineError>;

// Reads the arguments after the program name.
CommandLine parse_command_line(const std::vector<std::string>& args);

std::string usage_text();
std::string banner_text();

}  // namespace orvex::runtime
