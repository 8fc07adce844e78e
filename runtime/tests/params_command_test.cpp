/*
 * Checks that read_command_params runs each CommandKind's own reader, and that command_text_param
 * finds a command text only for the TerminalRun and ProcessStart kinds. check_command_params turns
 * a read into a Status. On success it also asserts that the returned variant's index equals the
 * kind's integer value. Each table row pairs a kind with params that pass and params whose error
 * comes from that kind's reader alone. Every kind must also refuse a JSON array with the same
 * params-level error.
 */
#include <gtest/gtest.h>

#include <string>

#include "pipeline/command_params.hpp"
#include "params_test_support.hpp"

namespace orvex::runtime {
namespace {

using testing::expect_param_error;
using testing::ParamErrorCase;
using testing::wire;

// The verdict of the kind's reader; a record read is of the kind's own type.
protocol::Status check_command_params(protocol::CommandKind kind, const protocol::Json& params) {
  auto read = read_command_params(kind, params);
  if (!read) return fail(std::move(read.error()));
  // The record's variant alternatives must sit in the same order as the CommandKind values; a
  // reader that returned another kind's record type would fail here.
  EXPECT_EQ(read->index(), static_cast<std::size_t>(kind));
  return {};
}

// The invalid case carries the params text, then the expected reason, message and field, as
// expect_param_error compares them.
struct KindCase {
  protocol::CommandKind kind;
  std::string valid;
  ParamErrorCase invalid;
};

// Each kind runs its own reader: a valid params value passes, and a value
// that only that reader refuses gives its error.
TEST(CommandParams, EachKindRunsItsReader) {
  // Each invalid value is refused by its own kind's reader only. FileDelete refuses "edits", which
  // FilePatch reads. ProcessStart refuses "stream", which TerminalRun accepts. GitStatus refuses
  // "staged", which GitDiff accepts. A blank GitCommit message gives invalid_params, while an
  // empty CodeSearch query gives empty_field.
  const KindCase cases[] = {
      {protocol::CommandKind::FileRead, R"({"path":"a"})", {"{}", "missing_param", "`path` gerekli", "path"}},
      {protocol::CommandKind::FileWrite, R"({"path":"a","content":""})",
       {R"({"path":"a"})", "missing_param", "`content` gerekli", "content"}},
      {protocol::CommandKind::FilePatch, R"({"path":"a","edits":[]})",
       {R"({"path":"a"})", "missing_param", "`edits` gerekli", "edits"}},
      {protocol::CommandKind::FileDelete, R"({"path":"a","recursive":true})",
       {R"({"path":"a","edits":[]})", "unknown_param", "bilinmeyen parametre: `edits`", "edits"}},
      {protocol::CommandKind::DirectoryList, "{}",
       {R"({"path":"a","depth":1})", "unknown_param", "bilinmeyen parametre: `depth`", "depth"}},
      {protocol::CommandKind::TerminalRun, R"({"command":"ls","stream":true})",
       {"{}", "missing_param", "`command` gerekli", "command"}},
      {protocol::CommandKind::ProcessStart, R"({"command":"ls"})",
       {R"({"command":"ls","stream":true})", "unknown_param", "bilinmeyen parametre: `stream`",
        "stream"}},
      {protocol::CommandKind::ProcessStop, R"({"process_id":"p"})",
       {"{}", "missing_param", "`process_id` gerekli", "process_id"}},
      {protocol::CommandKind::GitStatus, "{}",
       {R"({"staged":true})", "unknown_param", "bilinmeyen parametre: `staged`", "staged"}},
      {protocol::CommandKind::GitDiff, R"({"staged":true})",
       {R"({"context_lines":-1})", "invalid_params", "`context_lines` bir tamsayı olmalı",
        "context_lines"}},
      {protocol::CommandKind::GitCommit, R"({"message":"m"})",
       {R"({"message":" "})", "invalid_params", "`message` boş olamaz", "message"}},
      {protocol::CommandKind::CodeSearch, R"({"query":"q"})",
       {R"({"query":""})", "empty_field", "`query` boş olamaz", "query"}},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    EXPECT_TRUE(check_command_params(c.kind, wire(c.valid)));
    const protocol::Status status = check_command_params(c.kind, wire(c.invalid.params));
    ASSERT_FALSE(status.has_value());
    expect_param_error(status.error(), c.invalid);
    // Before any field is looked at, every kind gives one error for a non-object, naming the field
    // "params".
    const protocol::Status not_object = check_command_params(c.kind, wire("[]"));
    ASSERT_FALSE(not_object.has_value());
    expect_param_error(not_object.error(),
                       {"", "invalid_params", "params bir JSON nesnesi olmalı", "params"});
  }
}

// The reader accepts max_matches 201 and context_before 3 without a range check.
TEST(CommandParams, SearchLimitRangesAreLeftToPreparation) {
  EXPECT_TRUE(check_command_params(protocol::CommandKind::CodeSearch,
                                   wire(R"({"query":"q","max_matches":201,"context_before":3})")));
}

TEST(CommandParams, CommandTextOfTerminalAndStartOnly) {
  struct Case {
    protocol::CommandKind kind;
    std::string params;
    std::optional<std::string> expected;
  };
  // The command text comes back verbatim, with its surrounding spaces kept ("  ls -la "). The
  // result is nullopt for an empty command, an unknown key, a numeric env value, or any kind other
  // than the two. That includes ProcessStop params that happen to hold a "command" key.
  const Case cases[] = {
      {protocol::CommandKind::TerminalRun, R"({"command":"  ls -la "})", "  ls -la "},
      {protocol::CommandKind::ProcessStart, R"({"command":"npm start","cwd":"web"})", "npm start"},
      {protocol::CommandKind::TerminalRun, R"({"command":""})", std::nullopt},
      {protocol::CommandKind::TerminalRun, R"({"command":"ls","bogus":1})", std::nullopt},
      {protocol::CommandKind::ProcessStart, R"({"command":"ls","env":{"A":1}})", std::nullopt},
      {protocol::CommandKind::ProcessStop, R"({"process_id":"p"})", std::nullopt},
      {protocol::CommandKind::GitCommit, R"({"message":"m"})", std::nullopt},
      // The same params under another kind carry no command text.
      {protocol::CommandKind::ProcessStop, R"({"command":"ls"})", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    EXPECT_EQ(command_text_param(c.kind, wire(c.params)), c.expected);
  }
}

}  // namespace
}  // namespace orvex::runtime
