/*
 * Tests for the terminal, start and stop readers. Terminal and start require a command that is not
 * empty, though it may be all blanks, and take an optional cwd and a string-to-string env map.
 * Terminal also takes stream and max_output_bytes. Stop requires a non-empty process_id, with
 * force defaulting to false and grace_ms to 5000. The env checks only refuse names an environment
 * cannot hold and values containing NUL.
 */
#include <gtest/gtest.h>

#include <string>

#include "commands/process/process_params.hpp"
#include "params_test_support.hpp"

namespace orvex::runtime {
namespace {

using testing::expect_reader_errors;
using testing::expect_reader_values;
using testing::ParamErrorCase;

TEST(TerminalParams, Values) {
  struct Case {
    std::string params;
    TerminalParams expected;
  };
  // Fields are command, cwd, env, stream and max_output_bytes. The env sent as B then A is
  // expected as A then B, so env entries are ordered by name. A command of only blanks is
  // accepted, and max_output_bytes 20000000 passes because the reader applies no cap.
  const Case cases[] = {
      {R"({"command":"ls"})", {"ls", std::nullopt, {}, false, std::nullopt}},
      {R"({"command":"  "})", {"  ", std::nullopt, {}, false, std::nullopt}},
      {R"({"command":"make","cwd":"","env":{"B":"","A":"1"},"stream":true,)"
       R"("max_output_bytes":20000000})",
       {"make", "", {{"A", "1"}, {"B", ""}}, true, 20000000}},
      {R"({"command":"x","cwd":null,"env":null,"stream":null,"max_output_bytes":null})",
       {"x", std::nullopt, {}, false, std::nullopt}},
      // Denied names pass the reader: child_env drops them without an error.
      {R"({"command":"x","env":{"LD_PRELOAD":"/x.so","BASH_FUNC_ls%%":"() { :; }"}})",
       {"x", std::nullopt, {{"BASH_FUNC_ls%%", "() { :; }"}, {"LD_PRELOAD", "/x.so"}}, false,
        std::nullopt}},
  };
  expect_reader_values(parse_terminal_params, cases);
}

TEST(TerminalParams, Errors) {
  // "true" is refused as a non-object. A null command counts as missing, but an empty one is
  // invalid. A null env value is a type error, not a missing one. Names that are empty, contain
  // '=' or contain NUL are refused, and a NUL inside a value is refused too. The last case shows
  // command is checked before cwd.
  const ParamErrorCase cases[] = {
      {"true", "invalid_params", "params bir JSON nesnesi olmalı", "params"},
      {R"({"shell":"bash"})", "unknown_param", "bilinmeyen parametre: `shell`", "shell"},
      {"{}", "missing_param", "`command` gerekli", "command"},
      {R"({"command":null})", "missing_param", "`command` gerekli", "command"},
      {R"({"command":""})", "invalid_params", "`command` boş olamaz", "command"},
      {R"({"command":["ls"]})", "invalid_params", "`command` metin olmalı", "command"},
      {R"({"command":"ls","cwd":1})", "invalid_params", "`cwd` metin olmalı", "cwd"},
      {R"({"command":"ls","env":["A"]})", "invalid_params", "`env` bir nesne olmalı", "env"},
      {R"({"command":"ls","env":{"A":"x","B":2,"C":3}})", "invalid_params", "`env.B` metin olmalı",
       "env"},
      {R"({"command":"ls","env":{"A":null}})", "invalid_params", "`env.A` metin olmalı", "env"},
      // Names an environment cannot hold, and values that a NUL would cut.
      {R"({"command":"ls","env":{"":"v"}})", "invalid_params",
       "`env` içinde boş değişken adı olamaz", "env"},
      {R"({"command":"ls","env":{"LD_PRELOAD=/ws/x.so":""}})", "invalid_params",
       "`env.LD_PRELOAD=/ws/x.so` geçersiz değişken adı", "env"},
      {R"({"command":"ls","env":{"A\u0000B":"v"}})", "invalid_params",
       std::string("`env.A") + '\0' + "B` geçersiz değişken adı", "env"},
      {R"({"command":"ls","env":{"A":"x\u0000y"}})", "invalid_params",
       "`env.A` NUL karakteri içeremez", "env"},
      // Entries are checked in key order; a value that is not a text comes first.
      {R"({"command":"ls","env":{"B=":"v","A":"x\u0000"}})", "invalid_params",
       "`env.A` NUL karakteri içeremez", "env"},
      {R"({"command":"ls","env":{"=":"v","B":1}})", "invalid_params", "`env.B` metin olmalı",
       "env"},
      {R"({"command":"ls","stream":"no"})", "invalid_params", "`stream` boolean olmalı", "stream"},
      {R"({"command":"ls","max_output_bytes":0})", "invalid_params",
       "`max_output_bytes` sıfırdan büyük bir tamsayı olmalı", "max_output_bytes"},
      {R"({"command":"","cwd":1})", "invalid_params", "`command` boş olamaz", "command"},
  };
  expect_reader_errors(parse_terminal_params, cases);
}

TEST(StartParams, ValuesAndErrors) {
  struct Case {
    std::string params;
    StartParams expected;
  };
  // StartParams holds only command, cwd and env, with the same blank-command rule as terminal.
  const Case values[] = {
      {R"({"command":"npm run dev"})", {"npm run dev", std::nullopt, {}}},
      {R"({"command":" ","cwd":"web","env":{"PORT":"3000"}})", {" ", "web", {{"PORT", "3000"}}}},
  };
  expect_reader_values(parse_start_params, values);

  // "stream" is unknown for start, and env names follow the same rules as terminal, so "K=V" is
  // refused.
  const ParamErrorCase errors[] = {
      {R"({"command":"x","stream":true})", "unknown_param", "bilinmeyen parametre: `stream`",
       "stream"},
      {R"({"cwd":"web"})", "missing_param", "`command` gerekli", "command"},
      {R"({"command":""})", "invalid_params", "`command` boş olamaz", "command"},
      {R"({"command":1})", "invalid_params", "`command` metin olmalı", "command"},
      {R"({"command":"x","cwd":false})", "invalid_params", "`cwd` metin olmalı", "cwd"},
      {R"({"command":"x","env":{"K":1}})", "invalid_params", "`env.K` metin olmalı", "env"},
      {R"({"command":"x","env":{"K=V":"1"}})", "invalid_params", "`env.K=V` geçersiz değişken adı",
       "env"},
  };
  expect_reader_errors(parse_start_params, errors);
}

TEST(StopParams, Values) {
  struct Case {
    std::string params;
    StopParams expected;
  };
  // Fields are process_id, force and grace_ms. A grace of 0 is allowed, and the full uint64 range
  // up to 18446744073709551615 is accepted. A process_id of only blanks passes.
  const Case cases[] = {
      {R"({"process_id":"p1"})", {"p1", false, 5000}},
      {R"({"process_id":" ","force":true,"grace_ms":0})", {" ", true, 0}},
      {R"({"process_id":"p","force":null,"grace_ms":null})", {"p", false, 5000}},
      {R"({"process_id":"p","grace_ms":18446744073709551615})", {"p", false, UINT64_MAX}},
  };
  expect_reader_values(parse_stop_params, cases);
}

TEST(StopParams, Errors) {
  // The message does not ask for a value above zero, since 0 is valid; -5, -0, 1.5 and the string
  // "100" all fail.
  const std::string grace = "`grace_ms` bir tamsayı olmalı";
  const ParamErrorCase cases[] = {
      {R"({"pid":1})", "unknown_param", "bilinmeyen parametre: `pid`", "pid"},
      {"{}", "missing_param", "`process_id` gerekli", "process_id"},
      {R"({"process_id":7})", "invalid_params", "`process_id` metin olmalı", "process_id"},
      {R"({"process_id":""})", "invalid_params", "`process_id` boş olamaz", "process_id"},
      {R"({"process_id":"p","force":"yes"})", "invalid_params", "`force` boolean olmalı", "force"},
      {R"({"process_id":"p","grace_ms":-5})", "invalid_params", grace, "grace_ms"},
      {R"({"process_id":"p","grace_ms":-0})", "invalid_params", grace, "grace_ms"},
      {R"({"process_id":"p","grace_ms":1.5})", "invalid_params", grace, "grace_ms"},
      {R"({"process_id":"p","grace_ms":"100"})", "invalid_params", grace, "grace_ms"},
  };
  expect_reader_errors(parse_stop_params, cases);
}

}  // namespace
}  // namespace orvex::runtime
