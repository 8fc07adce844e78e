// The code search over small fixture trees: the walk and its skipped
// folders, protected and unsuitable files, globs, limits and `truncated`,
// columns and previews, the deadline; and the glob matcher and the
// protected-path rules on their own.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "file_job_test_support.hpp"
#include "commands/search/glob_match.hpp"
#include "commands/command_support/search_protected.hpp"
#include "commands/search/search_walk.hpp"
#include "workspace_test_support.hpp"

namespace orvex::runtime {
namespace {

using namespace std::chrono_literals;
using testing::TempTree;

// A fixture entry: a file with its content, or (content starting with "@")
// "@fifo", "@dir", or "@link:TARGET".
struct Entry {
  std::string path;
  std::string content;
};

struct SearchCase {
  std::string name{};
  std::vector<Entry> tree{};
  std::string query;
  SearchMode mode = SearchMode::Literal;
  bool case_sensitive = true;
  std::string path = ".";
  std::optional<std::string> glob{};
  SearchLimits limits{};
  // "path:line:col:kind:preview", in result order.
  std::vector<std::string> hits{};
  std::uint32_t scanned = 0;
  std::uint32_t skipped = 0;
  bool truncated = false;
  bool timed_out = false;
  std::optional<protocol::ErrorCode> error{};
  std::chrono::nanoseconds timeout = 10s;
};

void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.name; }

SearchLimits limits_with(void (*change)(SearchLimits&)) {
  SearchLimits limits;
  change(limits);
  return limits;
}

std::string hit_text(const SearchHit& hit) {
  return hit.path + ":" + std::to_string(hit.line) + ":" + std::to_string(hit.col) + ":" + hit.kind +
         ":" + hit.preview;
}

class RunSearch : public ::testing::TestWithParam<SearchCase> {
 protected:
  // Builds the tree; returns a FIFO's path when there is one.
  std::optional<std::string> build(const std::vector<Entry>& entries) {
    std::optional<std::string> fifo;
    for (const Entry& entry : entries) {
      const std::string relative = "ws/" + entry.path;
      if (entry.content == "@fifo") fifo = tree.fifo(relative);
      else if (entry.content == "@dir") tree.dir(relative);
      else if (entry.content.starts_with("@link:")) tree.link(relative, entry.content.substr(6));
      else tree.file(relative, entry.content);
    }
    return fifo;
  }

  TempTree tree;
};

TEST_P(RunSearch, Result) {
  const SearchCase& c = GetParam();
  const std::string root = tree.dir("ws");
  const std::optional<std::string> fifo = build(c.tree);
  const bool symbol = c.mode == SearchMode::Symbol;
  auto pattern = compile_search_pattern(c.mode, c.query, symbol || c.case_sensitive);
  ASSERT_TRUE(pattern.has_value()) << pattern.error().message;
  const std::string absolute = c.path == "." ? root : root + "/" + c.path;
  const auto search = [&] {
    return run_search(root, absolute, c.path, c.query, c.glob, *pattern, c.limits, c.timeout);
  };
  const protocol::Result<SearchResult> result =
      fifo ? testing::run_without_blocking(*fifo, search) : search();
  if (c.error) {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, *c.error) << result.error().message;
    return;
  }
  ASSERT_TRUE(result.has_value()) << result.error().message;
  std::vector<std::string> hits{};
  for (const SearchHit& hit : result->hits) {
    hits.push_back(hit_text(hit));
    EXPECT_EQ(hit.mode, search_mode_name(c.mode));
  }
  EXPECT_EQ(hits, c.hits);
  EXPECT_EQ(result->scanned_files, c.scanned);
  EXPECT_EQ(result->skipped_files, c.skipped);
  EXPECT_EQ(result->truncated, c.truncated);
  EXPECT_EQ(result->timed_out, c.timed_out);
  EXPECT_EQ(result->query, c.query);
  EXPECT_EQ(result->mode, search_mode_name(c.mode));
}

const std::string kFiveLines = "foo\nfoo\nfoo\nfoo\nfoo";

INSTANTIATE_TEST_SUITE_P(
    Walk, RunSearch,
    ::testing::Values(
        SearchCase{.name = "HitsSortedBytewise",
                   .tree = {{"a/b.txt", "foo"}, {"a.txt", "foo"}},
                   .query = "foo",
                   .hits = {"a.txt:1:1:other:foo", "a/b.txt:1:1:other:foo"},
                   .scanned = 2},
        SearchCase{.name = "SkippedFoldersAreNeitherEnteredNorCounted",
                   .tree = {{"node_modules/x.txt", "foo"}, {"Target/x.txt", "foo"}, {"DIST/x.txt", "foo"},
                            {".git/x.txt", "foo"}, {".venv/x.txt", "foo"}, {"__pycache__/x.txt", "foo"},
                            {".Orvex/x.txt", "foo"}, {"src/dist", "foo"}, {"keep.txt", "foo"}},
                   .query = "foo",
                   .hits = {"keep.txt:1:1:other:foo"},
                   .scanned = 1,
                   .skipped = 1},
        SearchCase{.name = "ProtectedFilesAreCounted",
                   .tree = {{".env", "foo"}, {".env.local", "foo"}, {"server.KEY", "foo"}, {"a.pem", "foo"},
                            {"id_rsa", "foo"}, {"id_rsa.pub", "foo"}, {".ssh/config", "foo"},
                            {".envrc", "foo"}},
                   .query = "foo",
                   .hits = {".envrc:1:1:other:foo"},
                   .scanned = 1,
                   .skipped = 7},
        SearchCase{.name = "UnsuitableFilesAreCounted",
                   .tree = {{"bin.dat", std::string("foo\0bar", 7)},
                            {"utf16.txt", std::string("\xFF\xFE" "f\0o\0o\0", 8)},
                            {"latin1.txt", "foo \xE7"},
                            {"big.txt", "foo456789abcdefgh"},
                            {"exact.txt", "foo456789abcdefg"},
                            {"empty.txt", ""}},
                   .query = "foo",
                   .limits = limits_with([](SearchLimits& l) { l.max_file_bytes = 16; }),
                   .hits = {"exact.txt:1:1:other:foo456789abcdefg"},
                   .scanned = 2,
                   .skipped = 4},
        SearchCase{.name = "LinksAndFifosAreSkippedWithoutBlocking",
                   .tree = {{"a.txt", "foo"}, {"sub/b.txt", "foo"}, {"link.txt", "@link:a.txt"},
                            {"linkdir", "@link:sub"}, {"pipe", "@fifo"}},
                   .query = "foo",
                   .hits = {"a.txt:1:1:other:foo", "sub/b.txt:1:1:other:foo"},
                   .scanned = 2,
                   .skipped = 3},
        SearchCase{.name = "NamesThatAreNotUtf8AreShownLossily",
                   .tree = {{"b\xFF.txt", "foo"}},
                   .query = "foo",
                   .hits = {"b\uFFFD.txt:1:1:other:foo"},
                   .scanned = 1},
        SearchCase{.name = "RootIsAFile",
                   .tree = {{"src/a.txt", "x\nfoo"}, {"src/b.txt", "foo"}},
                   .query = "foo",
                   .path = "src/a.txt",
                   .hits = {"src/a.txt:2:1:other:foo"},
                   .scanned = 1},
        SearchCase{.name = "RootIsALink",
                   .tree = {{"src/a.txt", "foo"}, {"ln", "@link:src"}},
                   .query = "foo",
                   .path = "ln",
                   .skipped = 1},
        SearchCase{.name = "RootIsMissing", .query = "foo", .path = "nope", .error = protocol::ErrorCode::NotFound},
        SearchCase{.name = "ZeroTimeout",
                   .tree = {{"a.txt", "foo"}},
                   .query = "foo",
                   .truncated = true,
                   .timed_out = true,
                   .timeout = 0ns}),
    [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Globs, RunSearch,
    ::testing::Values(
        SearchCase{.name = "LastComponentSelects",
                   .tree = {{"src/main.txt", "foo"}, {"src/other.txt", "foo"}},
                   .query = "foo",
                   .glob = "main.txt",
                   .hits = {"src/main.txt:1:1:other:foo"},
                   .scanned = 1,
                   .skipped = 1},
        SearchCase{.name = "StarCrossesFolders",
                   .tree = {{"src/a.txt", "foo"}, {"src/a/b.txt", "foo"}, {"lib/c.txt", "foo"}},
                   .query = "foo",
                   .glob = "src/*.txt",
                   .hits = {"src/a.txt:1:1:other:foo", "src/a/b.txt:1:1:other:foo"},
                   .scanned = 2,
                   .skipped = 1},
        SearchCase{.name = "RecursiveWildcardTakesWholeComponents",
                   .tree = {{"a/x/b.rs", "foo"}, {"a/b.rs", "foo"}, {"ab.rs", "foo"}},
                   .query = "foo",
                   .glob = "a/**/b.rs",
                   .hits = {"a/b.rs:1:1:other:foo", "a/x/b.rs:1:1:other:foo"},
                   .scanned = 2,
                   .skipped = 1}),
    [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Limits, RunSearch,
    ::testing::Values(
        SearchCase{.name = "MaxMatches",
                   .tree = {{"a.txt", kFiveLines}},
                   .query = "foo",
                   .limits = limits_with([](SearchLimits& l) { l.max_matches = 3; }),
                   .hits = {"a.txt:1:1:other:foo", "a.txt:2:1:other:foo", "a.txt:3:1:other:foo"},
                   .scanned = 1,
                   .truncated = true},
        SearchCase{.name = "MaxMatchesReachedOnTheLastLineStillTruncates",
                   .tree = {{"a.txt", "x\nfoo"}},
                   .query = "foo",
                   .limits = limits_with([](SearchLimits& l) { l.max_matches = 1; }),
                   .hits = {"a.txt:2:1:other:foo"},
                   .scanned = 1,
                   .truncated = true},
        SearchCase{.name = "MaxMatchesStopsTheFileLoop",
                   .tree = {{"a.txt", "foo foo"}, {"b.txt", "foo"}},
                   .query = "foo",
                   .limits = limits_with([](SearchLimits& l) { l.max_matches = 2; }),
                   .hits = {"a.txt:1:1:other:foo foo", "a.txt:1:5:other:foo foo"},
                   .scanned = 1,
                   .truncated = true},
        SearchCase{.name = "PerFileLimitWithinOneLine",
                   .tree = {{"a.txt", "foo foo"}, {"b.txt", "foo"}},
                   .query = "foo",
                   .limits = limits_with([](SearchLimits& l) { l.max_matches_per_file = 1; }),
                   .hits = {"a.txt:1:1:other:foo foo", "b.txt:1:1:other:foo"},
                   .scanned = 2,
                   .truncated = true},
        SearchCase{.name = "PerFileLimitWithLinesLeft",
                   .tree = {{"a.txt", "foo\nx\ny"}},
                   .query = "foo",
                   .limits = limits_with([](SearchLimits& l) { l.max_matches_per_file = 1; }),
                   .hits = {"a.txt:1:1:other:foo"},
                   .scanned = 1,
                   .truncated = true},
        SearchCase{.name = "PerFileLimitOnTheVeryLastLine",
                   .tree = {{"a.txt", "x\ny\nfoo"}},
                   .query = "foo",
                   .limits = limits_with([](SearchLimits& l) { l.max_matches_per_file = 1; }),
                   .hits = {"a.txt:3:1:other:foo"},
                   .scanned = 1},
        SearchCase{.name = "TrailingLineBreakLeavesAnEmptyLine",
                   .tree = {{"a.txt", "x\nfoo\n"}},
                   .query = "foo",
                   .limits = limits_with([](SearchLimits& l) { l.max_matches_per_file = 1; }),
                   .hits = {"a.txt:2:1:other:foo"},
                   .scanned = 1,
                   .truncated = true},
        SearchCase{.name = "MaxFilesKeepsTheWalkOrder",
                   .tree = {{"a.txt", "foo"}, {"a/b.txt", "foo"}, {"c/d.txt", "foo"}},
                   .query = "foo",
                   .limits = limits_with([](SearchLimits& l) { l.max_files = 1; }),
                   .hits = {"a/b.txt:1:1:other:foo"},
                   .scanned = 1,
                   .truncated = true},
        SearchCase{.name = "MaxFilesOfThree",
                   .tree = {{"b.txt", "foo"}, {"a/z.txt", "foo"}, {"c.txt", "foo"}},
                   .query = "foo",
                   .limits = limits_with([](SearchLimits& l) { l.max_files = 2; }),
                   .hits = {"a/z.txt:1:1:other:foo", "b.txt:1:1:other:foo"},
                   .scanned = 2,
                   .truncated = true},
        SearchCase{.name = "WalkGoesOnCountingLinksAfterTheLimit",
                   .tree = {{"a/x.txt", "foo"}, {"a/y.txt", "foo"}, {"b/ln", "@link:../a"}, {"b/z.txt", "foo"}},
                   .query = "foo",
                   .limits = limits_with([](SearchLimits& l) { l.max_files = 1; }),
                   .hits = {"a/x.txt:1:1:other:foo"},
                   .scanned = 1,
                   .skipped = 1,
                   .truncated = true}),
    [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Lines, RunSearch,
    ::testing::Values(
        SearchCase{.name = "ColumnsCountCharacters",
                   .tree = {{"a.txt", "a\tfoo\nğfoo"}},
                   .query = "foo",
                   .hits = {"a.txt:1:3:other:a\tfoo", "a.txt:2:2:other:ğfoo"},
                   .scanned = 1},
        SearchCase{.name = "ContextOnTheFirstLine",
                   .tree = {{"a.txt", "foo\nmid\nend"}},
                   .query = "foo",
                   .limits = limits_with([](SearchLimits& l) { l.context_before = l.context_after = 1; }),
                   .hits = {"a.txt:1:1:other:foo\nmid"},
                   .scanned = 1},
        SearchCase{.name = "ContextOnTheLastLine",
                   .tree = {{"a.txt", "foo\nmid\nend"}},
                   .query = "end",
                   .limits = limits_with([](SearchLimits& l) { l.context_before = l.context_after = 1; }),
                   .hits = {"a.txt:3:1:other:mid\nend"},
                   .scanned = 1},
        SearchCase{.name = "TwoLinesOfContext",
                   .tree = {{"a.txt", "1\n2\n3 foo\n4\n5\n6"}},
                   .query = "foo",
                   .limits = limits_with([](SearchLimits& l) { l.context_before = l.context_after = 2; }),
                   .hits = {"a.txt:3:3:other:1\n2\n3 foo\n4\n5"},
                   .scanned = 1},
        SearchCase{.name = "WindowsLineEndsLeaveNoCarriageReturn",
                   .tree = {{"a.txt", "foo\r\nbar\r\n"}},
                   .query = "foo",
                   .limits = limits_with([](SearchLimits& l) { l.context_after = 1; }),
                   .hits = {"a.txt:1:1:other:foo\nbar"},
                   .scanned = 1},
        SearchCase{.name = "RegexEndAnchorBeforeCarriageReturn",
                   .tree = {{"a.txt", "foo\r\nfoox\r\n"}},
                   .query = "foo$",
                   .mode = SearchMode::Regex,
                   .hits = {"a.txt:1:1:other:foo"},
                   .scanned = 1},
        SearchCase{.name = "EmptyLastLineMatchesEmptyRegex",
                   .tree = {{"a.txt", "x\n"}},
                   .query = "^$",
                   .mode = SearchMode::Regex,
                   .hits = {"a.txt:2:1:other:"},
                   .scanned = 1},
        SearchCase{.name = "EmptyFileIsOneEmptyLine",
                   .tree = {{"a.txt", ""}},
                   .query = "^$",
                   .mode = SearchMode::Regex,
                   .hits = {"a.txt:1:1:other:"},
                   .scanned = 1},
        SearchCase{.name = "PreviewCutAtCharacters",
                   .tree = {{"a.txt", "şşşşfoo"}},
                   .query = "foo",
                   .limits = limits_with([](SearchLimits& l) { l.preview_max_chars = 3; }),
                   .hits = {"a.txt:1:5:other:şşş"},
                   .scanned = 1},
        SearchCase{.name = "CaseInsensitiveOverAsciiAndOtherLines",
                   .tree = {{"a.txt", "FOO\nçFoo\nx\nFÖO"}},
                   .query = "foo",
                   .case_sensitive = false,
                   .hits = {"a.txt:1:1:other:FOO", "a.txt:2:2:other:çFoo"},
                   .scanned = 1},
        SearchCase{.name = "CaseInsensitiveTurkishNeedle",
                   .tree = {{"a.txt", "seker\nŞEKER\n"}, {"b.txt", "şeker"}},
                   .query = "Şeker",
                   .case_sensitive = false,
                   .hits = {"a.txt:2:1:other:ŞEKER", "b.txt:1:1:other:şeker"},
                   .scanned = 2},
        SearchCase{.name = "LowerCasedOffsetsAreClampedToTheLine",
                   .tree = {{"a.txt", "İx"}},
                   .query = "x",
                   .case_sensitive = false,
                   .hits = {"a.txt:1:3:other:İx"},
                   .scanned = 1},
        SearchCase{.name = "RegexWithRequiredLiteral",
                   .tree = {{"a.c", "PM_RESUME\n_RESUME x\nif (X_RESUME) Y_RESUME"}},
                   .query = "[A-Z]+_RESUME",
                   .mode = SearchMode::Regex,
                   .hits = {"a.c:1:1:other:PM_RESUME", "a.c:3:5:other:if (X_RESUME) Y_RESUME",
                            "a.c:3:15:other:if (X_RESUME) Y_RESUME"},
                   .scanned = 1},
        SearchCase{.name = "RegexWordBoundaryOnTurkishLines",
                   .tree = {{"a.txt", "ısayı sayı\nsayı"}},
                   .query = "\\bsayı\\b",
                   .mode = SearchMode::Regex,
                   .hits = {"a.txt:1:7:other:ısayı sayı", "a.txt:2:1:other:sayı"},
                   .scanned = 1},
        SearchCase{.name = "SymbolKinds",
                   .tree = {{"m.py", "def foo():\n    return foo\nfrom x import foo\nfoobar()"}},
                   .query = "foo",
                   .mode = SearchMode::Symbol,
                   .hits = {"m.py:1:5:definition:def foo():", "m.py:2:12:other:    return foo",
                            "m.py:3:15:reference:from x import foo"},
                   .scanned = 1}),
    [](const auto& info) { return info.param.name; });

// A big tree with a short time-out: the search stops at its deadline,
// long before it has read every file.
TEST(RunSearchDeadline, StopsWithinAboutOneFileReadOfTheDeadline) {
  TempTree tree;
  const std::string root = tree.dir("ws");
  // Lines with non-ASCII text where every line is a candidate and none
  // matches: the slowest path of the search, a few milliseconds per file.
  std::string line = "ğ";
  while (line.size() < 200) line += " xab";
  std::string content;
  while (content.size() < 256 * 1024) content += line + "\n";
  constexpr int kFiles = 200;
  for (int i = 0; i < kFiles; ++i) tree.file("ws/d" + std::to_string(i % 20) + "/f" + std::to_string(i), content);
  auto pattern = compile_search_pattern(SearchMode::Regex, "\\bab", true);
  ASSERT_TRUE(pattern.has_value());
  const auto timeout = 100ms;
  const auto start = std::chrono::steady_clock::now();
  auto result = run_search(root, root, ".", "\\bab", std::nullopt, *pattern, SearchLimits{}, timeout);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_TRUE(result->timed_out);
  EXPECT_TRUE(result->truncated);
  EXPECT_TRUE(result->hits.empty());
  EXPECT_LT(result->scanned_files, 2000u);
  EXPECT_LT(result->scanned_files, static_cast<std::uint32_t>(kFiles));
  // One file takes milliseconds; a second is far more than that.
  EXPECT_LT(elapsed, timeout + 1s);
}

TEST(GlobMatch, Table) {
  struct Case {
    std::string glob;
    std::string path;
    bool matches;
  };
  const Case cases[] = {
      {"*.rs", "main.rs", true},        {"*.rs", "src/main.rs", true},
      {"*.rs", "main.rsx", false},      {"**", "", true},
      {"**", "a/b", true},              {"**/b.txt", "b.txt", true},
      {"**/b.txt", "a/c/b.txt", true},  {"**/b.txt", "ab.txt", false},
      {"a/**", "a/", true},             {"a/**", "a/b/c", true},
      {"a/**", "a", false},             {"a/**/b", "a/b", true},
      {"a/**/b", "a/x/y/b", true},      {"a/**/b", "a/xb", false},
      {"[a-c]?", "b/", true},           {"[!a]", "/", true},
      {"[!a]", "a", false},             {"[]]", "]", true},
      {"ş?", "şğ", true},               {"?", "ş", true},
      {"a*b*c", "aXbYbZc", true},       {"a*b*c", "aXbYbZ", false},
      {".*", ".hidden", true},          {"Main.txt", "main.txt", false},
  };
  for (const Case& c : cases) {
    auto glob = parse_glob(c.glob);
    ASSERT_TRUE(glob.has_value()) << c.glob;
    EXPECT_EQ(glob_matches(*glob, c.path), c.matches) << c.glob << " vs " << c.path;
  }
}

TEST(SearchProtection, ProtectedPathsAndSkippedComponents) {
  struct Case {
    std::string path;
    bool is_protected;
    bool skipped_component;
  };
  const Case cases[] = {
      {".", false, false},           {"a/.SSH/x", true, false},
      {".Env", true, false},         {"x/.env.local", true, false},
      {".env.", true, false},        {".envrc", false, false},
      {"a.PEM", true, false},        {".key", true, false},
      {"key", false, false},         {"id_rsa", true, false},
      {"id_rs", false, false},       {"x/.orvex", true, true},
      {"./node_modules/x", false, true}, {"src/NODE_MODULES", false, true},
      {"src/node_modules2", false, false}, {"a//dist/", false, true},
      {".git", false, true},         {"src/main.rs", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_protected_search_path(c.path), c.is_protected) << c.path;
    EXPECT_EQ(path_component_matches(c.path), c.skipped_component) << c.path;
  }
}

}  // namespace
}  // namespace orvex::runtime
