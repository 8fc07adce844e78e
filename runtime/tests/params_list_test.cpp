/*
 * Tests for parse_list_params: every field is optional, null counts as absent, and when several
 * keys are wrong the first failing one in checking order is reported. The reader does not apply
 * caps; values above them pass through to the limit step.
 */
#include <gtest/gtest.h>

#include <string>

#include "commands/files/list_params.hpp"
#include "params_test_support.hpp"

namespace orvex::runtime {
namespace {

using testing::expect_reader_errors;
using testing::expect_reader_values;
using testing::ParamErrorCase;

TEST(ListParams, Values) {
  struct Case {
    std::string params;
    ListParams expected;
  };
  // Fields are path, recursive, max_depth, include_hidden and max_entries. An empty object and an
  // all-null object both equal a default ListParams.
  const Case cases[] = {
      {"{}", {}},
      {R"({"path":null,"recursive":null,"max_depth":null,"include_hidden":null,)"
       R"("max_entries":null})",
       {}},
      {R"({"path":"","recursive":true,"max_depth":1,"include_hidden":true,"max_entries":1})",
       {"", true, 1, true, 1}},
      // Above the caps: the limit step lowers them, not the reader.
      {R"({"path":"src","max_depth":100,"max_entries":50000})",
       {"src", false, 100, false, 50000}},
  };
  expect_reader_values(parse_list_params, cases);
}

TEST(ListParams, Errors) {
  const std::string depth = "`max_depth` sıfırdan büyük bir tamsayı olmalı";
  const std::string entries = "`max_entries` sıfırdan büyük bir tamsayı olmalı";
  // An unknown key is reported before a mistyped path, and among unknown keys alpha comes before
  // zeta. max_depth and max_entries need an integer above zero, so 3.0 and -0 fail. The last cases
  // fix the order: path before recursive and max_entries, and max_depth before include_hidden.
  const ParamErrorCase cases[] = {
      {"[1]", "invalid_params", "params bir JSON nesnesi olmalı", "params"},
      {R"({"path":"src","depth":2})", "unknown_param", "bilinmeyen parametre: `depth`", "depth"},
      {R"({"path":1,"zeta":1,"alpha":1})", "unknown_param", "bilinmeyen parametre: `alpha`",
       "alpha"},
      {R"({"path":1})", "invalid_params", "`path` metin olmalı", "path"},
      {R"({"recursive":"true"})", "invalid_params", "`recursive` boolean olmalı", "recursive"},
      {R"({"max_depth":0})", "invalid_params", depth, "max_depth"},
      {R"({"max_depth":-1})", "invalid_params", depth, "max_depth"},
      {R"({"max_depth":2.5})", "invalid_params", depth, "max_depth"},
      {R"({"max_depth":3.0})", "invalid_params", depth, "max_depth"},
      {R"({"max_depth":"3"})", "invalid_params", depth, "max_depth"},
      {R"({"include_hidden":0})", "invalid_params", "`include_hidden` boolean olmalı",
       "include_hidden"},
      {R"({"max_entries":0})", "invalid_params", entries, "max_entries"},
      {R"({"max_entries":-0})", "invalid_params", entries, "max_entries"},
      // First failing key in checking order decides.
      {R"({"path":2,"recursive":"x","max_entries":0})", "invalid_params", "`path` metin olmalı",
       "path"},
      {R"({"max_depth":0,"include_hidden":"x"})", "invalid_params", depth, "max_depth"},
  };
  expect_reader_errors(parse_list_params, cases);
}

}  // namespace
}  // namespace orvex::runtime
