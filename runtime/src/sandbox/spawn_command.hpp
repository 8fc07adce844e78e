// The one way the runtime starts a command's child: the sandbox is activated
// first, then the program runs with exactly the given environment.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "commands/command_support/child_control.hpp"
#include "commands/command_support/child_env.hpp"
#include "protocol/runtime_error.hpp"
#include "sandbox/sandbox_mode.hpp"

namespace orvex::runtime {

struct ShellInvocation {
  std::string program;
  std::vector<std::string> args;  // the command text is the last, unchanged

  bool operator==(const ShellInvocation&) const = default;
};

// The program and arguments that run `text` in the shell `kind`.
ShellInvocation shell_invocation(ShellKind kind, std::string_view text);

// Activates the sandbox (its error is returned unchanged, nothing started),
// then starts `program` with `args` in `cwd` with `env` as its whole
// environment. A failed start is process_io_error.
protocol::Result<ChildHandle> spawn_command(const SandboxConfig& sandbox, const std::string& root,
                                  const std::string& program,
                                  const std::vector<std::string>& args, const std::string& cwd,
                                  const ChildEnv& env);

// spawn_command of shell_invocation(kind, text).
protocol::Result<ChildHandle> spawn_shell(const SandboxConfig& sandbox, const std::string& root,
                                ShellKind kind, std::string_view text, const std::string& cwd,
                                const ChildEnv& env);

}  // namespace orvex::runtime
