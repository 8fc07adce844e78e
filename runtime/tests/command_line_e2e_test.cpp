// The runtime's command line against the built binary: exit status and the
// first line it writes to standard error.
#include <gtest/gtest.h>

#include "runtime_process.hpp"

namespace orvex::test {
namespace {

// The first stderr line for every help request, and the first line UsageTextIsExact checks byte
// for byte.
const char* const kUsageFirst = "Usage:";

// One row of the table: arguments for the binary, the exit status it must end with, and its first
// stderr line; "$WS" in an argument or in the expected line stands for that run's fresh temporary
// workspace path.
struct CommandLineCase {
  std::string name;
  std::vector<std::string> args;
  int status;
  std::string first_stderr_line;  // empty: not checked
};

// gtest calls this overload to print a parameter, so failure messages name the case instead of
// dumping the struct's bytes.
void PrintTo(const CommandLineCase& c, std::ostream* os) { *os << c.name; }

class CommandLineTest : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineTest, ExitStatusAndMessage) {
  const CommandLineCase& c = GetParam();
  TempDir workspace;
  std::vector<std::string> args;
  // Only an argument that is exactly "$WS" is replaced; text that merely contains it is passed
  // unchanged.
  for (const auto& arg : c.args) args.push_back(arg == "$WS" ? workspace.path() : arg);
  // ORVEX_SANDBOX is passed with no value because the usage text names that variable as the
  // sandbox default when --sandbox is omitted.
  const RunResult result = run_runtime(args, {}, {{"ORVEX_SANDBOX", std::nullopt}});
  // Streaming stderr explains a wrong status, since every diagnostic goes there.
  EXPECT_EQ(result.status, c.status) << result.stderr_text;
  // No case may write to stdout; the usage text keeps stdout for NDJSON responses and events.
  EXPECT_TRUE(result.stdout_lines.empty());
  // An empty expectation skips this check; UpperCaseOs and LaterWorkspaceWins check only the
  // status.
  if (!c.first_stderr_line.empty()) {
    const auto lines = split_lines(result.stderr_text);
    ASSERT_FALSE(lines.empty());
    std::string expected = c.first_stderr_line;
    // Only the first "$WS" is replaced, and 3 is its length; "workspace=$WS permission=Deny"
    // becomes "workspace=" followed by the temp path and " permission=Deny".
    if (auto at = expected.find("$WS"); at != std::string::npos) expected.replace(at, 3, workspace.path());
    EXPECT_EQ(lines[0], expected);
  }
  // A prefixed diagnostic with status 2 must be followed by the usage block on its own line.
  // Banner cases start with kBanner instead, so they are not held to this.
  if (c.status == 2 && c.first_stderr_line.starts_with("orvex-runtime: ")) {
    EXPECT_NE(result.stderr_text.find("\nUsage:\n"), std::string::npos) << "usage follows errors";
  }
}

// NoArguments and ValidButNotHeadless both expect this line: valid options without --headless
// still end with status 2 and the banner.
const std::string kBanner =
    "orvex-runtime 0.1.0 — lab: --headless --workspace <path> [--permission allow|deny] "
    "[--sandbox software|os]";

// Traced rules: -h wins even after an unknown argument or in a value position; --workspace takes
// the next word even if it is an option name, so "deny" becomes unknown; "--opt=value" is not
// parsed; --permission is case-sensitive, while --sandbox is trimmed and lowercased (" Cloud " is
// reported as "cloud"); the last --workspace wins. The final lambda names each test by case name,
// so names must stay unique identifiers.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineTest,
    ::testing::Values(
        CommandLineCase{"NoArguments", {}, 2, kBanner},
        CommandLineCase{"HelpWinsOverErrors", {"--bogus", "-h"}, 0, kUsageFirst},
        CommandLineCase{"LongHelp", {"--help"}, 0, kUsageFirst},
        CommandLineCase{"HeadlessAlone", {"--headless"}, 2, "orvex-runtime: --workspace zorunlu"},
        CommandLineCase{"ValidButNotHeadless", {"--workspace", "$WS", "--permission", "allow"}, 2, kBanner},
        CommandLineCase{"WorkspaceWithoutValue", {"--headless", "--workspace"}, 2,
                        "orvex-runtime: --workspace değeri eksik"},
        CommandLineCase{"PermissionWithoutValue", {"--headless", "--workspace", "$WS", "--permission"}, 2,
                        "orvex-runtime: --permission değeri eksik"},
        CommandLineCase{"SandboxWithoutValue", {"--headless", "--workspace", "$WS", "--sandbox"}, 2,
                        "orvex-runtime: --sandbox değeri eksik"},
        CommandLineCase{"WorkspaceSwallowsOptionName",
                        {"--headless", "--workspace", "--permission", "deny"}, 2,
                        "orvex-runtime: bilinmeyen argüman: deny"},
        CommandLineCase{"PermissionIsCaseSensitive",
                        {"--headless", "--workspace", "$WS", "--permission", "Allow"}, 2,
                        "orvex-runtime: geçersiz --permission: Allow (allow|deny|bridge)"},
        CommandLineCase{"EqualsFormIsUnknown", {"--headless", "--workspace=x"}, 2,
                        "orvex-runtime: bilinmeyen argüman: --workspace=x"},
        CommandLineCase{"UpperCaseHIsUnknown", {"--headless", "-H", "--workspace", "$WS"}, 2,
                        "orvex-runtime: bilinmeyen argüman: -H"},
        CommandLineCase{"EmptySandboxValue", {"--headless", "--workspace", "$WS", "--sandbox", ""}, 2,
                        "orvex-runtime: geçersiz sandbox modu:  (software|os)"},
        CommandLineCase{"BadSandboxValueTrimmedAndLowered",
                        {"--headless", "--workspace", "$WS", "--sandbox", " Cloud "}, 2,
                        "orvex-runtime: geçersiz sandbox modu: cloud (software|os)"},
        CommandLineCase{"HelpAsOptionValue", {"--headless", "--workspace", "-h"}, 0, kUsageFirst},
        CommandLineCase{"SandboxIsCaseInsensitive",
                        {"--headless", "--workspace", "$WS", "--sandbox", " Software-Only "}, 0,
                        "orvex-runtime headless: workspace=$WS permission=Deny"},
        CommandLineCase{"UpperCaseOs", {"--headless", "--workspace", "$WS", "--sandbox", "OS", "--shutdown-on-eof"}, 0, ""},
        CommandLineCase{"LaterWorkspaceWins",
                        {"--headless", "--workspace", "/nonexistent/a", "--workspace", "$WS"}, 0, ""}),
    [](const auto& info) { return info.param.name; });

// The whole usage text is compared exactly, so any wording change there must be copied here.
TEST(CommandLine, UsageTextIsExact) {
  const RunResult result = run_runtime({"-h"}, {});
  EXPECT_EQ(result.stderr_text,
            "Usage:\n"
            "  orvex-runtime --headless --workspace <path> [--permission allow|deny|bridge] "
            "[--sandbox software|os] [--shutdown-on-eof]\n"
            "\n"
            "--permission  Headless PermissionPrompter (default: deny). Lab: allow. Product UI: bridge.\n"
            "--sandbox     software = açık SoftwareOnly; os = OsEnforced+FS+net (default if omitted: "
            "env ORVEX_SANDBOX or os).\n"
            "stdout        NDJSON response/event only\n"
            "stderr        diagnostics\n");
}

// With no arguments stderr holds exactly two lines: the banner and a hint that starts with
// "Testler: ".
TEST(CommandLine, BannerHasDeveloperHint) {
  const auto lines = split_lines(run_runtime({}, {}).stderr_text);
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_EQ(lines[0], kBanner);
  EXPECT_TRUE(lines[1].starts_with("Testler: ")) << lines[1];
}

// Like HelpAsOptionValue for -h, the headless switch is detected even as the value of --workspace,
// and the session starts with the default permission Deny.
TEST(CommandLine, WorkspaceNamedHeadlessStartsTheSession) {
  // "--headless" is found among option values too: the workspace is that text.
  TempDir dir;
  RuntimeProcess process({"--workspace", "--headless"}, {}, dir.path());
  // Only a substring is searched, so other stderr lines before or after the session line do not
  // matter.
  const RunResult result = process.finish();
  EXPECT_NE(result.stderr_text.find("workspace=--headless permission=Deny"), std::string::npos)
      << result.stderr_text;
}

}  // namespace
}  // namespace orvex::test
