// Starting a command's child: the shell invocation, the sandbox activation
// that comes first (fail closed in OS mode) and the errors of a failed start.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "sandbox/sandbox_activation.hpp"
#include "sandbox/spawn_command.hpp"
#include "workspace_test_support.hpp"

namespace orvex::runtime {
namespace {

using testing::TempTree;

TEST(ShellInvocation, CommandTextIsTheLastArgumentUnchanged) {
  const std::string text = "echo \"a b\" 'c'\nexit 3 ; `x` $HOME \\";
  struct Case {
    ShellKind kind;
    ShellInvocation expected;
  };
  const Case cases[] = {
      {ShellKind::PowerShell, {"powershell.exe", {"-NoProfile", "-NonInteractive", "-Command", text}}},
      {ShellKind::Pwsh, {"pwsh", {"-NoProfile", "-NonInteractive", "-Command", text}}},
      {ShellKind::Cmd, {"cmd.exe", {"/d", "/s", "/c", text}}},
      {ShellKind::Bash, {"bash", {"-c", text}}},
      {ShellKind::Zsh, {"zsh", {"-c", text}}},
      {ShellKind::Sh, {"sh", {"-c", text}}},
  };
  for (const Case& c : cases) EXPECT_EQ(shell_invocation(c.kind, text), c.expected);
}

Json unavailable_details(bool required_fs, bool required_net) {
  return Json{{"actual_network", false},       {"actual_workspace_fs", false},
              {"reason", "os_sandbox_unavailable"}, {"request_mode", "OsEnforced"},
              {"required_network", required_net}, {"required_workspace_fs", required_fs}};
}

TEST(ActivateSandbox, SoftwareModeNeedsNothing) {
  auto activation = activate_sandbox(SandboxConfig::software(), "/nonexistent");
  ASSERT_TRUE(activation.has_value());
  EXPECT_EQ(activation->config, SandboxConfig::software());
}

TEST(ActivateSandbox, OsModeFailsClosed) {
  struct Case {
    SandboxConfig config;
    Json details;
  };
  const Case cases[] = {
      {SandboxConfig::os(), unavailable_details(true, true)},
      {{true, true, false}, unavailable_details(true, false)},
      {{true, false, true}, unavailable_details(false, true)},
      {{true, false, false}, unavailable_details(false, false)},
  };
  for (const Case& c : cases) {
    auto activation = activate_sandbox(c.config, "/tmp");
    ASSERT_FALSE(activation.has_value());
    EXPECT_EQ(activation.error().code, ErrorCode::PermissionDenied);
    EXPECT_FALSE(activation.error().retryable);
    EXPECT_EQ(activation.error().message,
              "OS sandbox zorunlu ancak bu hostta henüz kurulamadı / sürücü yok (fail-closed)");
    EXPECT_EQ(activation.error().details, c.details) << activation.error().details->dump();
  }
}

TEST(SpawnCommand, OsModeStartsNothing) {
  TempTree ws;
  auto child = spawn_shell(SandboxConfig::os(), ws.base(), ShellKind::Bash, "touch started",
                           ws.base(), {{"PATH", "/usr/bin:/bin"}});
  ASSERT_FALSE(child.has_value());
  EXPECT_EQ(child.error().details->at("reason"), "os_sandbox_unavailable");
  EXPECT_FALSE(std::filesystem::exists(ws.path("started")));
}

TEST(SpawnCommand, SoftwareModeStartFailures) {
  TempTree ws;
  struct Case {
    std::string program;
    std::string cwd;
    std::string kind;
  };
  const Case cases[] = {
      {"orvex-no-such-program", ws.base(), "NotFound"},
      {ws.base(), ws.base(), "PermissionDenied"},
      {"bash", ws.path("missing"), "NotFound"},
  };
  for (const Case& c : cases) {
    auto child = spawn_command(SandboxConfig::software(), ws.base(), c.program, {}, c.cwd,
                               {{"PATH", "/usr/bin:/bin"}});
    ASSERT_FALSE(child.has_value()) << c.program;
    EXPECT_EQ(child.error().code, ErrorCode::IoError);
    EXPECT_TRUE(child.error().retryable);
    EXPECT_THAT(child.error().message, ::testing::StartsWith("süreç başlatılamadı: "));
    EXPECT_EQ(child.error().details, (Json{{"kind", c.kind}})) << c.program;
  }
}

TEST(SpawnCommand, SoftwareModeChildSeesExactlyItsEnvironment) {
  TempTree ws;
  auto child = spawn_command(SandboxConfig::software(), ws.base(), "/usr/bin/env", {}, ws.base(),
                             {{"A", "1"}, {"PATH", "/usr/bin:/bin"}});
  ASSERT_TRUE(child.has_value());
  UniqueFd out = child->take_stdout();
  std::string text;
  char buffer[256];
  for (ssize_t got; (got = ::read(out.get(), buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(got));
  EXPECT_EQ(text, "A=1\nPATH=/usr/bin:/bin\n");
}

}  // namespace
}  // namespace orvex::runtime
