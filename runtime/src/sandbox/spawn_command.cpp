/*
 * Starts a command's child either confined through the OS sandbox or as a plain child, as the
 * activated sandbox decides. spawn_shell first turns a command text into a shell program with its
 * arguments, then takes the same path through spawn_command.
 */
#include "sandbox/spawn_command.hpp"

#include "sandbox/sandbox_activation.hpp"
#include "sandbox/sandbox_launch.hpp"

using orvex::protocol::Result;

namespace orvex::runtime {

// The text is passed as one argument with no quoting; e.g. Bash with "ls -l" gives bash with
// {"-c", "ls -l"}.
ShellInvocation shell_invocation(ShellKind kind, std::string_view text) {
  std::string command(text);
  switch (kind) {
    case ShellKind::PowerShell:
      return {"powershell.exe", {"-NoProfile", "-NonInteractive", "-Command", std::move(command)}};
    case ShellKind::Pwsh:
      return {"pwsh", {"-NoProfile", "-NonInteractive", "-Command", std::move(command)}};
    case ShellKind::Cmd: return {"cmd.exe", {"/d", "/s", "/c", std::move(command)}};
    case ShellKind::Bash: return {"bash", {"-c", std::move(command)}};
    case ShellKind::Zsh: return {"zsh", {"-c", std::move(command)}};
    case ShellKind::Sh: return {"sh", {"-c", std::move(command)}};
  }
  // Reached only for a value outside the enumerators; it falls back to sh.
  return {"sh", {"-c", std::move(command)}};
}

Result<ChildHandle> spawn_command(const SandboxConfig& sandbox, const std::string& root,
                                  const std::string& program,
                                  const std::vector<std::string>& args, const std::string& cwd,
                                  const ChildEnv& env) {
  auto activation = activate_sandbox(sandbox, root);
  if (!activation) return fail(std::move(activation.error()));
  // An activation holding a profile means the child must be confined, so it goes through
  // launch_sandboxed, whose errors pass through as they are.
  if (activation->profile) return launch_sandboxed(*activation, program, args, cwd, env);
  // Without a profile the child starts unconfined, with env copied in as its whole environment.
  ChildSpec spec{program, args, cwd, {env.begin(), env.end()}};
  auto child = spawn_child(spec);
  if (!child) return fail(process_io_error(child.error()));
  return std::move(*child);
}

Result<ChildHandle> spawn_shell(const SandboxConfig& sandbox, const std::string& root,
                                ShellKind kind, std::string_view text, const std::string& cwd,
                                const ChildEnv& env) {
  ShellInvocation invocation = shell_invocation(kind, text);
  return spawn_command(sandbox, root, invocation.program, invocation.args, cwd, env);
}

}  // namespace orvex::runtime
