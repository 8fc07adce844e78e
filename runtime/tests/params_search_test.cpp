/*
 * Tests for parse_search_params, the search mode helpers and the separate limit step. The reader
 * checks only types, signs, integer widths and the 512-character query length.
 * validate_search_limits then compares each limit with its cap in field order, and search_limits
 * fills unset limits with defaults. The tests call these in order: parse, then validate, then take
 * limits.
 */
#include <gtest/gtest.h>

#include <string>

#include "commands/search/search_limits.hpp"
#include "commands/search/search_params.hpp"
#include "params_test_support.hpp"

namespace orvex::runtime {
namespace {

using testing::expect_reader_errors;
using testing::expect_reader_values;
using testing::ParamErrorCase;
using testing::wire;

// Wraps text as the only key. The text is pasted in raw, so it must not contain quotes or
// backslashes.
std::string query_of(const std::string& text) { return R"({"query":")" + text + "\"}"; }

// Read parameters of `query` with every other field at its default.
SearchParams search_for(std::string query, std::string mode = "literal") {
  // The mode stays a raw string here, so a mode the reader would refuse can be built to test
  // search_mode_param.
  SearchParams params;
  params.query = std::move(query);
  params.mode = std::move(mode);
  return params;
}

// Expected result for the wide case: max_matches and context_before at 4294967295 and
// max_file_bytes at UINT64_MAX, far above their caps.
SearchParams with_wide_limits() {
  SearchParams params = search_for("Foo", "symbol");
  params.max_matches = 4294967295u;
  params.max_file_bytes = UINT64_MAX;
  params.context_before = 4294967295u;
  return params;
}

// A count of zero or less gives an empty string.
std::string repeat(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

TEST(SearchParams, QueryAloneTakesEveryDefault) {
  const auto read = parse_search_params(wire(R"({"query":"main"})"));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->query, "main");
  EXPECT_EQ(read->mode, "literal");
  EXPECT_EQ(search_mode_param(*read), SearchMode::Literal);
  EXPECT_TRUE(read->case_sensitive);
  EXPECT_EQ(read->path, std::nullopt);
  EXPECT_EQ(read->glob, std::nullopt);
  EXPECT_TRUE(validate_search_limits(*read));
  // The defaults in field order are 50 matches, 10 per file, 2000 files, 1048576 bytes per file,
  // 200 preview characters and no context lines. The file byte default equals its cap.
  EXPECT_EQ(search_limits(*read), (SearchLimits{50, 10, 2000, 1048576, 200, 0, 0}));
}

TEST(SearchParams, Values) {
  struct Case {
    std::string params;
    SearchParams expected;
  };
  // Fields are query, mode, path, glob and case_sensitive, then the seven limits. An empty path is
  // accepted, and a null mode becomes "literal". The length rule counts characters: 512 "ş" take
  // 1024 bytes and 200 "語" take 600, and both pass.
  const Case cases[] = {
      {R"({"query":"fn","mode":"regex","path":"","glob":"src/**/*.rs","case_sensitive":false,)"
       R"("max_matches":1,"max_matches_per_file":1,"max_files":1,"max_file_bytes":1,)"
       R"("preview_max_chars":1,"context_before":0,"context_after":0})",
       {"fn", "regex", "", "src/**/*.rs", false, 1, 1, 1, 1, 1, 0, 0}},
      {R"({"query":"x","mode":null,"path":null,"glob":null,"case_sensitive":null,)"
       R"("max_matches":null,"context_after":null})",
       search_for("x")},
      {R"({"query":"Foo","mode":"symbol","max_matches":4294967295,)"
       R"("max_file_bytes":18446744073709551615,"context_before":4294967295})",
       with_wide_limits()},
      // 512 characters are allowed, whatever their byte length.
      {query_of(repeat("a", 512)), search_for(repeat("a", 512))},
      {query_of(repeat("ş", 512)), search_for(repeat("ş", 512))},
      {query_of(repeat("語", 200)), search_for(repeat("語", 200))},
  };
  expect_reader_values(parse_search_params, cases);
}

TEST(SearchParams, Errors) {
  const std::string too_long = "`query` en fazla 512 karakter olabilir";
  // An empty query gets code empty_field, unlike the invalid_params the other readers use. 513
  // characters fail whatever their bytes. Mode names match exactly and in lowercase. A bad glob
  // embeds the glob_error_text after a prefix, while an empty glob has its own message. The last
  // cases order query before mode, mode before glob, and max_matches before max_files.
  const ParamErrorCase cases[] = {
      {"[]", "invalid_params", "params bir JSON nesnesi olmalı", "params"},
      {R"({"zeta":1,"alpha":1})", "unknown_param", "bilinmeyen parametre: `alpha`", "alpha"},
      {R"({"query":"x","regex":true})", "unknown_param", "bilinmeyen parametre: `regex`", "regex"},
      {"{}", "missing_param", "`query` gerekli", "query"},
      {R"({"query":null})", "missing_param", "`query` gerekli", "query"},
      {R"({"query":5})", "invalid_params", "`query` metin olmalı", "query"},
      {R"({"query":""})", "empty_field", "`query` boş olamaz", "query"},
      {query_of(repeat("a", 513)), "invalid_params", too_long, "query"},
      {query_of(repeat("ş", 513)), "invalid_params", too_long, "query"},
      {R"({"query":"x","mode":1})", "invalid_params", "`mode` metin olmalı", "mode"},
      {R"({"query":"x","mode":"Regex"})", "invalid_params", "geçersiz `mode`: Regex", "mode"},
      {R"({"query":"x","mode":"path"})", "invalid_params", "geçersiz `mode`: path", "mode"},
      {R"({"query":"x","mode":""})", "invalid_params", "geçersiz `mode`: ", "mode"},
      {R"({"query":"x","path":7})", "invalid_params", "`path` metin olmalı", "path"},
      {R"({"query":"x","glob":true})", "invalid_params", "`glob` metin olmalı", "glob"},
      {R"({"query":"x","glob":""})", "invalid_params", "`glob` boş olamaz", "glob"},
      {R"({"query":"x","glob":"a/***"})", "invalid_params",
       "geçersiz glob: Pattern syntax error near position 4: "
       "wildcards are either regular `*` or recursive `**`",
       "glob"},
      {R"({"query":"x","glob":"[a"})", "invalid_params",
       "geçersiz glob: Pattern syntax error near position 0: invalid range pattern", "glob"},
      {R"({"query":"x","case_sensitive":"true"})", "invalid_params",
       "`case_sensitive` boolean olmalı", "case_sensitive"},
      // Checked in key order.
      {R"({"query":"","mode":"bad"})", "empty_field", "`query` boş olamaz", "query"},
      {R"({"query":"x","mode":"bad","glob":""})", "invalid_params", "geçersiz `mode`: bad",
       "mode"},
      {R"({"query":"x","max_files":0,"max_matches":0})", "invalid_params",
       "`max_matches` sıfırdan büyük bir tamsayı olmalı", "max_matches"},
  };
  expect_reader_errors(parse_search_params, cases);
}

TEST(SearchParams, NumberErrors) {
  struct Case {
    const char* key;
    const char* value;
    const char* rule;
  };
  // Counts in the first group must be above zero; the context counts may be zero but not negative.
  const char* positive = " sıfırdan büyük bir tamsayı olmalı";
  const char* count = " bir tamsayı olmalı";
  // 4294967296 fails for max_matches, preview_max_chars and context_before, so those fields hold
  // 32 bits, while max_file_bytes takes 64 bits. For context_after, -0 fails although 0 is valid,
  // so the literal's sign counts.
  const Case cases[] = {
      {"max_matches", "0", positive},
      {"max_matches", "4294967296", positive},
      {"max_matches", "5.0", positive},
      {"max_matches_per_file", "-1", positive},
      {"max_files", "\"10\"", positive},
      {"max_file_bytes", "0", positive},
      {"max_file_bytes", "1e3", positive},
      {"preview_max_chars", "true", positive},
      {"preview_max_chars", "4294967296", positive},
      {"context_before", "-1", count},
      {"context_before", "4294967296", count},
      {"context_after", "1.5", count},
      {"context_after", "-0", count},
  };
  for (const Case& c : cases) {
    // Builds a one-key object with the value pasted as raw JSON, so "\"10\"" arrives as a JSON
    // string.
    const std::string params =
        std::string(R"({"query":"x",")") + c.key + "\":" + c.value + "}";
    const ParamErrorCase expected{params, "invalid_params",
                                  "`" + std::string(c.key) + "`" + c.rule, c.key};
    // Each case is wrapped in a one-element list because the helper takes a sequence of cases.
    expect_reader_errors(parse_search_params, std::initializer_list<ParamErrorCase>{expected});
  }
}

TEST(SearchMode, ParseAndNames) {
  // parse_search_mode matches only the lowercase names, and each name from search_mode_name parses
  // back to its mode.
  EXPECT_EQ(parse_search_mode("literal"), SearchMode::Literal);
  EXPECT_EQ(parse_search_mode("regex"), SearchMode::Regex);
  EXPECT_EQ(parse_search_mode("symbol"), SearchMode::Symbol);
  EXPECT_FALSE(parse_search_mode("LITERAL").has_value());
  for (const SearchMode mode : {SearchMode::Literal, SearchMode::Regex, SearchMode::Symbol}) {
    EXPECT_EQ(parse_search_mode(search_mode_name(mode)), mode);
  }
  // search_mode_param does not fail on an unknown mode string; it falls back to Literal.
  EXPECT_EQ(search_mode_param(search_for("x", "bogus")), SearchMode::Literal);
  EXPECT_EQ(search_mode_param(search_for("x", "symbol")), SearchMode::Symbol);
  EXPECT_EQ(search_mode_param(search_for("x", "regex")), SearchMode::Regex);
}

TEST(SearchLimits, RangeChecksInFieldOrder) {
  struct Case {
    std::string params;
    std::string limit;
    std::uint64_t max;
  };
  // Each single-key case sets one limit one above its cap. The error is LimitExceeded and not
  // retryable, with the limit name and max in details. In the last case both context_after and
  // max_files are over, and max_files is reported because it comes earlier in field order.
  // 4294967295 passes the reader but fails the cap.
  const Case cases[] = {
      {R"({"query":"x","max_matches":201})", "max_matches", 200},
      {R"({"query":"x","max_matches_per_file":51})", "max_matches_per_file", 50},
      {R"({"query":"x","max_files":10001})", "max_files", 10000},
      {R"({"query":"x","max_file_bytes":1048577})", "max_file_bytes", 1048576},
      {R"({"query":"x","preview_max_chars":501})", "preview_max_chars", 500},
      {R"({"query":"x","context_before":3})", "context_before", 2},
      {R"({"query":"x","context_after":3})", "context_after", 2},
      {R"({"query":"x","context_after":3,"max_files":4294967295})", "max_files", 10000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    const auto read = parse_search_params(wire(c.params));
    ASSERT_TRUE(read.has_value());
    const protocol::Status status = validate_search_limits(*read);
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error().code, protocol::ErrorCode::LimitExceeded);
    EXPECT_FALSE(status.error().retryable);
    EXPECT_EQ(status.error().message,
              "`" + c.limit + "` üst sınırı aşıldı (en fazla " + std::to_string(c.max) + ")");
    EXPECT_EQ(status.error().details, (protocol::Json{{"limit", c.limit}, {"max", c.max}}));
  }
}

TEST(SearchLimits, BoundsThemselvesPassAndAreTaken) {
  // Every limit at exactly its cap passes, and the taken limits equal kSearchLimitCaps.
  const auto read = parse_search_params(
      wire(R"({"query":"x","max_matches":200,"max_matches_per_file":50,"max_files":10000,)"
           R"("max_file_bytes":1048576,"preview_max_chars":500,"context_before":2,)"
           R"("context_after":2})"));
  ASSERT_TRUE(read.has_value());
  EXPECT_TRUE(validate_search_limits(*read));
  EXPECT_EQ(search_limits(*read), kSearchLimitCaps);

  // Only max_files and context_after are set here; every other limit takes its default, as the
  // expected value shows.
  const auto partial = parse_search_params(wire(R"({"query":"x","max_files":7,"context_after":1})"));
  ASSERT_TRUE(partial.has_value());
  EXPECT_EQ(search_limits(*partial), (SearchLimits{50, 10, 7, 1048576, 200, 0, 1}));
}

}  // namespace
}  // namespace orvex::runtime
