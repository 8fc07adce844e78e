/*
 * Tests for the git status, diff and commit readers, which use the same value and error helpers as
 * the other params tests. Status takes only an optional cwd. Diff adds staged, a path list,
 * context_lines with default 3 and an optional max_bytes. Commit requires a message that is not
 * blank, but stores it exactly as sent along with cwd, paths, all and allow_empty.
 */
#include <gtest/gtest.h>

#include <string>

#include "commands/git/git_params.hpp"
#include "params_test_support.hpp"

namespace orvex::runtime {
namespace {

using testing::expect_reader_errors;
using testing::expect_reader_values;
using testing::ParamErrorCase;

TEST(GitStatusParams, ValuesAndErrors) {
  struct Case {
    std::string params;
    GitStatusParams expected;
  };
  // An empty object and a null cwd both give a default GitStatusParams.
  const Case values[] = {
      {"{}", {}},
      {R"({"cwd":null})", {}},
      {R"({"cwd":"sub"})", {"sub"}},
  };
  expect_reader_values(parse_status_params, values);

  // A bare number is refused as a non-object. Status does not accept paths, although diff and
  // commit do.
  const ParamErrorCase errors[] = {
      {"3", "invalid_params", "params bir JSON nesnesi olmalı", "params"},
      {R"({"cwd":"a","paths":[]})", "unknown_param", "bilinmeyen parametre: `paths`", "paths"},
      {R"({"cwd":["a"]})", "invalid_params", "`cwd` metin olmalı", "cwd"},
  };
  expect_reader_errors(parse_status_params, errors);
}

TEST(GitDiffParams, Values) {
  struct Case {
    std::string params;
    GitDiffParams expected;
  };
  // Fields are cwd, staged, paths, context_lines and max_bytes. context_lines may be zero, unlike
  // max_bytes. Paths keep the order they were sent in, so ["b","a"] is not sorted.
  const Case cases[] = {
      {"{}", {std::nullopt, false, {}, 3, std::nullopt}},
      {R"({"context_lines":0,"paths":[]})", {std::nullopt, false, {}, 0, std::nullopt}},
      {R"({"cwd":".","staged":true,"paths":["b","a"],"context_lines":10,"max_bytes":1})",
       {".", true, {"b", "a"}, 10, 1}},
      {R"({"paths":null,"context_lines":null,"max_bytes":null})",
       {std::nullopt, false, {}, 3, std::nullopt}},
  };
  expect_reader_values(parse_diff_params, cases);
}

TEST(GitDiffParams, Errors) {
  // A single string for paths is refused rather than wrapped in a list, and a non-string entry
  // gets its own message. context_lines refuses -1 and also 2.0. In the last case paths is
  // reported before context_lines.
  const ParamErrorCase cases[] = {
      {R"({"cached":true})", "unknown_param", "bilinmeyen parametre: `cached`", "cached"},
      {R"({"cwd":1})", "invalid_params", "`cwd` metin olmalı", "cwd"},
      {R"({"staged":"true"})", "invalid_params", "`staged` boolean olmalı", "staged"},
      {R"({"paths":"a.txt"})", "invalid_params", "`paths` bir metin listesi olmalı", "paths"},
      {R"({"paths":["a",1]})", "invalid_params", "`paths` yalnızca metin içermeli", "paths"},
      {R"({"context_lines":-1})", "invalid_params", "`context_lines` bir tamsayı olmalı",
       "context_lines"},
      {R"({"context_lines":2.0})", "invalid_params", "`context_lines` bir tamsayı olmalı",
       "context_lines"},
      {R"({"max_bytes":0})", "invalid_params", "`max_bytes` sıfırdan büyük bir tamsayı olmalı",
       "max_bytes"},
      {R"({"paths":[1],"context_lines":-1})", "invalid_params", "`paths` yalnızca metin içermeli",
       "paths"},
  };
  expect_reader_errors(parse_diff_params, cases);
}

TEST(GitCommitParams, Values) {
  struct Case {
    std::string params;
    GitCommitParams expected;
  };
  // Fields are message, cwd, paths, all and allow_empty, with the flags false by default. The
  // blank check does not trim the stored text, so leading spaces, trailing spaces and a newline
  // survive.
  const Case cases[] = {
      {R"({"message":"fix"})", {"fix", std::nullopt, {}, false, false}},
      // The stored message keeps its blanks.
      {R"({"message":"  fix \n","cwd":"r","paths":["a"],"all":true,"allow_empty":true})",
       {"  fix \n", "r", {"a"}, true, true}},
      {R"({"message":"\u3000x\u00a0"})", {"\u3000x\u00a0", std::nullopt, {}, false, false}},
  };
  expect_reader_values(parse_commit_params, cases);
}

TEST(GitCommitParams, Errors) {
  const std::string empty = "`message` boş olamaz";
  // Empty text, plain spaces, and a message made only of Unicode white space (NEL, no-break space,
  // line separator, ideographic space) all get the same text. A message with one non-space
  // character between such blanks passes, as the Values test shows.
  const ParamErrorCase cases[] = {
      {R"({"message":"m","amend":true})", "unknown_param", "bilinmeyen parametre: `amend`",
       "amend"},
      {"{}", "missing_param", "`message` gerekli", "message"},
      {R"({"message":null})", "missing_param", "`message` gerekli", "message"},
      {R"({"message":1})", "invalid_params", "`message` metin olmalı", "message"},
      {R"({"message":""})", "invalid_params", empty, "message"},
      {R"({"message":"   "})", "invalid_params", empty, "message"},
      // Unicode white space: tab, line feed, NEL, no-break space, ideographic space.
      {R"({"message":"\t\n\u0085\u00a0\u2028\u3000"})", "invalid_params", empty, "message"},
      {R"({"message":"m","cwd":{}})", "invalid_params", "`cwd` metin olmalı", "cwd"},
      {R"({"message":"m","paths":{}})", "invalid_params", "`paths` bir metin listesi olmalı",
       "paths"},
      {R"({"message":"m","all":"yes"})", "invalid_params", "`all` boolean olmalı", "all"},
      {R"({"message":"m","allow_empty":1})", "invalid_params", "`allow_empty` boolean olmalı",
       "allow_empty"},
  };
  expect_reader_errors(parse_commit_params, cases);
}

}  // namespace
}  // namespace orvex::runtime
