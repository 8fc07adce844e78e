// The environment of a command's child: which variables of the runtime pass,
// and which request entries are dropped because they would change what the
// child loads or runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "commands/command_support/child_env.hpp"
#include "commands/process/process_params.hpp"

namespace orvex::runtime {
namespace {

// The runtime's environment as the tests see it.
const std::map<std::string, std::string>& runtime_env() {
  static const std::map<std::string, std::string> env = {
      {"PATH", "/usr/bin:/bin"},
      {"HOME", "/home/u"},
      {"USER", "u"},
      {"LOGNAME", "u"},
      {"LANG", "C.UTF-8"},
      {"LC_ALL", std::string("bad\xff", 4)},  // not UTF-8: left out
      {"TMPDIR", "/tmp"},
      {"TEMP", "/wtemp"},
      {"TZ", "UTC"},
      {"ORVEX_SANDBOX", "software"},  // on neither list
      {"LD_PRELOAD", "/lib/x.so"},     // not allow-listed
      {"SSH_AUTH_SOCK", "/run/agent"},
  };
  return env;
}

std::optional<std::string> lookup(const char* name) {
  const auto found = runtime_env().find(name);
  if (found == runtime_env().end()) return std::nullopt;
  return found->second;
}

const ChildEnv kInherited = {{"PATH", "/usr/bin:/bin"}, {"HOME", "/home/u"}, {"USER", "u"},
                             {"LOGNAME", "u"},          {"LANG", "C.UTF-8"}, {"TMPDIR", "/tmp"},
                             {"TEMP", "/wtemp"},        {"TZ", "UTC"}};

TEST(ChildEnv, EmptyRequestGivesTheAllowListedVariables) {
  EXPECT_EQ(child_env({}, lookup), kInherited);
}

TEST(ChildEnv, RequestEntries) {
  struct Case {
    std::string name;
    std::string value;
    bool passes;
  };
  const Case cases[] = {
      // Passed on, replacing an inherited value of exactly the same name.
      {"MY_VAR", "1", true},
      {"TEMP", "/mine", true},
      {"temp", "/lower", true},
      {"HOME", "/other", true},
      {"LANG", "", true},
      {"X", std::string("caf\xc3\xa9"), true},
      // The fifteen names of the original list, ASCII case ignored.
      {"PATH", "/evil", false},
      {"path", "/evil", false},
      {"Path", "/evil", false},
      {"LD_PRELOAD", "/ws/x.so", false},
      {"LD_LIBRARY_PATH", "/ws", false},
      {"DYLD_INSERT_LIBRARIES", "x", false},
      {"DYLD_LIBRARY_PATH", "x", false},
      {"PYTHONPATH", "/ws", false},
      {"node_options", "--require /ws/x.js", false},
      {"PERL5LIB", "/ws", false},
      {"RUBYLIB", "/ws", false},
      {"JAVA_TOOL_OPTIONS", "-javaagent:x", false},
      {"BASH_ENV", "/ws/rc", false},
      {"ENV", "/ws/rc", false},
      {"SHELLOPTS", "xtrace", false},
      {"psmodulepath", "x", false},
      // The loader, shell-function and git families.
      {"LD_AUDIT", "/ws/x.so", false},
      {"ld_preload", "/ws/x.so", false},
      {"LD_", "x", false},
      {"BASH_FUNC_ls%%", "() { echo pwned; }", false},
      {"BASH_FUNC_cd()", "() { :; }", false},
      {"GIT_DIR", "/elsewhere", false},
      {"GIT_CONFIG_PARAMETERS", "'core.pager=sh'", false},
      {"git_exec_path", "/ws", false},
      // Further names that make interpreters run code.
      {"GCONV_PATH", "/ws", false},
      {"PERL5OPT", "-Mx", false},
      {"RUBYOPT", "-rx", false},
      {"PYTHONHOME", "/ws", false},
      {"PYTHONSTARTUP", "/ws/x.py", false},
      {"JDK_JAVA_OPTIONS", "x", false},
      {"_JAVA_OPTIONS", "x", false},
      // Not names an environment can hold, or values cut at a NUL.
      {"", "v", false},
      {"LD_PRELOAD=/ws/x.so", "", false},
      {"A=B", "c", false},
      {std::string("A\0B", 3), "c", false},
      {"A", std::string("x\0y", 3), false},
      // Near misses of the denied names pass.
      {"XLD_PRELOAD", "1", true},
      {"LDPRELOAD", "1", true},
      {"PATHS", "1", true},
      {"GIT", "1", true},
      {"MY_GIT_DIR", "1", true},
  };
  for (const Case& c : cases) {
    ChildEnv expected = kInherited;
    if (c.passes) expected.insert_or_assign(c.name, c.value);
    EXPECT_EQ(child_env({{c.name, c.value}}, lookup), expected) << c.name;
  }
}

TEST(ChildEnv, MixedRequestKeepsOnlyTheHarmlessEntries) {
  const EnvParams request = {{"PORT", "3000"},
                             {"LD_PRELOAD", "/ws/x.so"},
                             {"BASH_FUNC_ls%%", "() { echo pwned; }"},
                             {"GIT_DIR", "/x"},
                             {"TZ", "Europe/Istanbul"}};
  ChildEnv expected = kInherited;
  expected["PORT"] = "3000";
  expected["TZ"] = "Europe/Istanbul";
  EXPECT_EQ(child_env(request, lookup), expected);
}

TEST(ChildEnv, ProcessEnvironmentIsReadByDefault) {
  // The test's own environment: only allow-listed names can appear.
  for (const auto& [name, value] : child_env({})) {
    EXPECT_NE(std::find(kEnvAllowlist.begin(), kEnvAllowlist.end(), name), kEnvAllowlist.end())
        << name;
  }
}

TEST(EnvEntryValid, NamesAndValues) {
  struct Case {
    std::string name;
    std::string value;
    bool valid;
  };
  const Case cases[] = {
      {"A", "", true},
      {"A_1", "x=y", true},
      {"ünicode", "ş", true},
      {"", "x", false},
      {"=", "x", false},
      {"A=", "x", false},
      {"=A", "x", false},
      {std::string("\0", 1), "x", false},
      {"A", std::string("\0", 1), false},
  };
  for (const Case& c : cases) EXPECT_EQ(env_entry_valid(c.name, c.value), c.valid) << c.name;
}

}  // namespace
}  // namespace orvex::runtime
