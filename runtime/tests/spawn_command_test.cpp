// Starting a command's child: the shell invocation, the sandbox activation
// that comes first (fail closed in OS mode, driven here through the
// machine's support as a parameter) and the errors of a failed start.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "sandbox/sandbox_activation.hpp"
#include "sandbox/spawn_command.hpp"
#include "workspace_test_support.hpp"

namespace orvex::runtime {
namespace {

using testing::TempTree;

// Each of the six shell kinds must put the command text, with its quotes, newline, backquotes,
// `$HOME` and trailing backslash, as the final argument, byte for byte, after that shell's own
// fixed flags.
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

// Everything this build can use: Landlock of ABI 7 and every way of cutting
// the network.
constexpr SandboxSupport kFullSupport{7, true, true, true, true};

// Builds the `details` a refused OS-mode activation must carry: what the config required against
// what the machine can give, with `request_mode` fixed to "OsEnforced".
protocol::Json unavailable_details(bool required_fs, bool required_net, bool actual_fs, bool actual_net) {
  return protocol::Json{{"actual_network", actual_net},       {"actual_workspace_fs", actual_fs},
              {"reason", "os_sandbox_unavailable"}, {"request_mode", "OsEnforced"},
              {"required_network", required_net}, {"required_workspace_fs", required_fs}};
}

// Software mode must succeed with empty support and with full support alike, keep its config and
// prepare no profile, even for a workspace that does not exist.
TEST(ActivateSandbox, SoftwareModeNeedsNothing) {
  for (const SandboxSupport& support : {SandboxSupport{}, kFullSupport}) {
    auto activation = activate_sandbox(SandboxConfig::software(), "/nonexistent", support);
    ASSERT_TRUE(activation.has_value());
    EXPECT_EQ(activation->config, SandboxConfig::software());
    EXPECT_FALSE(activation->profile.has_value());
  }
  // Without an explicit support argument, software mode must still succeed without a profile.
  auto activation = activate_sandbox(SandboxConfig::software(), "/nonexistent");
  ASSERT_TRUE(activation.has_value());
  EXPECT_FALSE(activation->profile.has_value());
}

// A machine that lacks a guarantee the configuration asks for refuses before
// anything is prepared (the workspace does not even exist here).
TEST(ActivateSandbox, OsModeFailsClosedWithoutTheGuarantees) {
  struct Case {
    const char* what;
    SandboxConfig config;
    SandboxSupport support;
    protocol::Json details;
  };
  // By the expected details, the second and third fields of a braced SandboxConfig are the
  // workspace-files and network requirements; an all-default SandboxSupport gives neither
  // guarantee.
  const Case cases[] = {
      {"nothing at all", SandboxConfig::os(), {}, unavailable_details(true, true, false, false)},
      {"no Landlock", SandboxConfig::os(), {0, true, true, true, true},
       unavailable_details(true, true, false, true)},
      {"no Landlock, network not asked", {true, true, false}, {0, true, true, true, true},
       unavailable_details(true, false, false, true)},
      {"no way to cut the network", SandboxConfig::os(), {7, false, false, false, true},
       unavailable_details(true, true, true, false)},
      {"socket filter without Landlock's TCP rules", SandboxConfig::os(),
       {3, false, false, true, true}, unavailable_details(true, true, true, false)},
      // No backend confines a child without confining its files.
      {"no workspace confinement asked", {true, false, true}, kFullSupport,
       unavailable_details(false, true, false, false)},
      {"no workspace confinement nor network asked", {true, false, false}, kFullSupport,
       unavailable_details(false, false, false, false)},
  };
  for (const Case& c : cases) {
    // The workspace path does not exist, so a refusal here shows the support check comes before
    // any workspace work.
    auto activation = activate_sandbox(c.config, "/nonexistent/ws", c.support);
    ASSERT_FALSE(activation.has_value()) << c.what;
    EXPECT_EQ(activation.error().code, protocol::ErrorCode::PermissionDenied) << c.what;
    EXPECT_FALSE(activation.error().retryable) << c.what;
    // Every case gets the same message, so no case label is streamed with it.
    EXPECT_EQ(activation.error().message,
              "OS sandbox zorunlu ancak bu hostta henüz kurulamadı / sürücü yok (fail-closed)");
    // `details` is optional; its dump is printed only when the comparison fails.
    EXPECT_EQ(activation.error().details, c.details) << c.what << ": "
                                                     << activation.error().details->dump();
  }
}

// The least support that still gives each guarantee asked for is accepted,
// and the activation carries the workspace's profile and what is enforced.
TEST(ActivateSandbox, OsModeWithEnoughSupportPreparesTheProfile) {
  // A support is accepted when it covers only what the config asks: the last case has ABI 1 and no
  // network method, but does not ask to cut the network.
  TempTree tree;
  const std::string ws = tree.dir("ws");
  // Profiles go under the test's folder, never under the real home.
  struct DataHome {
    std::optional<std::string> previous;
    ~DataHome() {
      if (previous) ::setenv("XDG_DATA_HOME", previous->c_str(), 1);
      else ::unsetenv("XDG_DATA_HOME");
    }
  } data_home{std::getenv("XDG_DATA_HOME") ? std::optional<std::string>(std::getenv("XDG_DATA_HOME"))
                                           : std::nullopt};
  // Points profile storage into the temporary tree, so each profile folder is expected at
  // data/orvex/sandbox/<profile name>.
  ASSERT_EQ(::setenv("XDG_DATA_HOME", tree.dir("data").c_str(), 1), 0);
  struct Case {
    SandboxConfig config;
    SandboxSupport support;
    bool network_cut;
  };
  const Case cases[] = {
      {SandboxConfig::os(), kFullSupport, true},
      {SandboxConfig::os(), {4, false, false, true, false}, true},
      {SandboxConfig::os(), {1, false, true, false, false}, true},
      {{true, true, false}, {1, false, false, false, false}, false},
  };
  for (const Case& c : cases) {
    auto activation = activate_sandbox(c.config, ws, c.support);
    ASSERT_TRUE(activation.has_value()) << activation.error().message;
    EXPECT_EQ(activation->config, c.config);
    EXPECT_EQ(activation->support, c.support);
    EXPECT_TRUE(activation->report.os_enforced);
    EXPECT_TRUE(activation->report.workspace_fs);
    EXPECT_EQ(activation->report.network, c.network_cut);
    ASSERT_TRUE(activation->profile.has_value());
    EXPECT_EQ(activation->profile->workspace, ws);
    EXPECT_EQ(activation->profile->folder,
              tree.path("data/orvex/sandbox/") + activation->profile->name);
  }
}

// OS mode with a workspace that does not exist must fail with PermissionDenied before the shell
// runs, so the `touch` never creates its file.
TEST(SpawnCommand, OsModeWithAMissingWorkspaceStartsNothing) {
  TempTree tree;
  auto child = spawn_shell(SandboxConfig::os(), tree.path("missing"), ShellKind::Bash,
                           "touch " + tree.path("started"), tree.base(),
                           {{"PATH", "/usr/bin:/bin"}});
  ASSERT_FALSE(child.has_value());
  EXPECT_EQ(child.error().code, protocol::ErrorCode::PermissionDenied);
  EXPECT_EQ(child.error().details->at("reason"), "os_sandbox_unavailable");
  // Where the machine has Landlock, the workspace is what fails.
  if (machine_sandbox_support().landlock_abi > 0) {
    EXPECT_EQ(child.error().details->at("stage"), "canonicalize_workspace");
  }
  EXPECT_FALSE(std::filesystem::exists(tree.path("started")));
}

// Software mode start failures: a program missing from PATH and a missing cwd give NotFound, and a
// directory used as the program gives PermissionDenied; all are retryable IoErrors with only
// `kind` in the details.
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
    EXPECT_EQ(child.error().code, protocol::ErrorCode::IoError);
    EXPECT_TRUE(child.error().retryable);
    EXPECT_THAT(child.error().message, ::testing::StartsWith("süreç başlatılamadı: "));
    EXPECT_EQ(child.error().details, (protocol::Json{{"kind", c.kind}})) << c.program;
  }
}

TEST(SpawnCommand, SoftwareModeChildSeesExactlyItsEnvironment) {
  TempTree ws;
  // `/usr/bin/env` prints its whole environment, so exactly the two given variables, in order,
  // show that nothing is inherited from the test process.
  auto child = spawn_command(SandboxConfig::software(), ws.base(), "/usr/bin/env", {}, ws.base(),
                             {{"A", "1"}, {"PATH", "/usr/bin:/bin"}});
  ASSERT_TRUE(child.has_value());
  platform::UniqueFd out = child->take_stdout();
  std::string text;
  char buffer[256];
  // Reads until end of file (0) or an error (-1); both end the loop.
  for (ssize_t got; (got = ::read(out.get(), buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(got));
  EXPECT_EQ(text, "A=1\nPATH=/usr/bin:/bin\n");
}

}  // namespace
}  // namespace orvex::runtime
