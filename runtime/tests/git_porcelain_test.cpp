// The porcelain v2 status reader, the cut of diffs and the argument lists of
// the diff and commit runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/git/git_commit.hpp"
#include "commands/git/git_diff.hpp"
#include "commands/git/git_porcelain.hpp"

namespace orvex::runtime {
namespace {

// Forty characters, filling each hash field of the built status lines.
constexpr const char* kHash = "1111111111111111111111111111111111111111";

// Each hash gets its own leading space, so the result is appended directly after the mode fields.
std::string hashes(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += std::string(" ") + kHash;
  return text;
}

// An ordinary, rename and unmerged line as git writes them.
std::string ordinary(const std::string& xy, const std::string& path) {
  // The path is whatever follows the fixed fields, so blanks inside or at the start of it survive.
  return "1 " + xy + " N... 100644 100644 100644" + hashes(2) + " " + path;
}
std::string renamed(const std::string& xy, const std::string& path, const std::string& old) {
  // The rename line adds a score field, and a tab separates the new path from the old one; only
  // the part before the tab is expected as the entry path.
  return "2 " + xy + " N... 100644 100644 100644" + hashes(2) + " R100 " + path + "\t" + old;
}
std::string unmerged(const std::string& xy, const std::string& path) {
  // Unmerged lines carry four modes and three hashes, so the path starts one field later than in
  // an ordinary line.
  return "u " + xy + " N... 100644 100644 100644 100644" + hashes(3) + " " + path;
}

struct EntryCase {
  std::string name;
  std::string line;
  std::vector<GitStatusEntry> files;
};

TEST(GitPorcelain, EntryLines) {
  // The parser keeps quote characters and escapes exactly as given, drops lines that have no path
  // or an unknown kind, and fills a missing second status letter with ".".
  const EntryCase cases[] = {
      {"ordinary", ordinary(".M", "src/a.txt"), {{"src/a.txt", ".", "M"}}},
      {"ordinary staged", ordinary("A.", "new.c"), {{"new.c", "A", "."}}},
      {"ordinary with blanks", ordinary("M.", "dir/two  words .txt"),
       {{"dir/two  words .txt", "M", "."}}},
      {"leading blank kept", ordinary(".M", " lead"), {{" lead", ".", "M"}}},
      {"quoted path kept", ordinary(".M", R"("tab\there")"), {{R"("tab\there")", ".", "M"}}},
      {"rename", renamed("R.", "new.txt", "old.txt"), {{"new.txt", "R", "."}}},
      {"rename with blanks", renamed("RM", "a b.txt", "c d.txt"), {{"a b.txt", "R", "M"}}},
      {"copy without tab", "2 C. N... 100644 100644 100644" + hashes(2) + " C75 copy.txt",
       {{"copy.txt", "C", "."}}},
      {"unmerged both modified", unmerged("UU", "c.txt"), {{"c.txt", "U", "U"}}},
      {"unmerged added by them", unmerged("UA", "x y.txt"), {{"x y.txt", "U", "A"}}},
      {"unmerged deleted by us", unmerged("DU", "gone"), {{"gone", "D", "U"}}},
      {"untracked", "? new file.txt", {{"new file.txt", "?", "?"}}},
      {"ignored", "! build/", {{"build/", "!", "!"}}},
      {"ordinary without path", "1 .M N... 100644 100644 100644" + hashes(2), {}},
      {"unmerged without path", "u UU N... 100644 100644 100644 100644" + hashes(3), {}},
      {"one character XY", "1 M N... 100644 100644 100644" + hashes(2) + " p", {{"p", "M", "."}}},
      {"unknown kind", "3 XY whatever", {}},
      {"stash line", "# stash 2", {}},
  };
  for (const EntryCase& c : cases) {
    // A newline is appended because each record ends with one; clean is expected to be true
    // exactly when no entries were read.
    const GitStatus status = parse_status_porcelain(c.line + "\n");
    EXPECT_EQ(status.files, c.files) << c.name;
    EXPECT_EQ(status.clean, c.files.empty()) << c.name;
  }
}

TEST(GitPorcelain, OnlyConflictsIsNotClean) {
  const GitStatus status = parse_status_porcelain("# branch.oid " + std::string(kHash) +
                                                  "\n# branch.head main\n" + unmerged("UU", "c.txt") +
                                                  "\n");
  // Conflict entries alone are enough to make the status not clean.
  EXPECT_FALSE(status.clean);
  ASSERT_EQ(status.files.size(), 1U);
  EXPECT_EQ(status.files[0].path, "c.txt");
}

TEST(GitPorcelain, HeadersAndEntriesTogether) {
  const std::string text = "# branch.oid " + std::string(kHash) +
                           "\n# branch.head main\n# branch.upstream origin/main\n"
                           "# branch.ab +2 -1\n" +
                           ordinary(".M", "src/a.txt") + "\n? new.txt\n";
  GitStatus expected;
  expected.branch = "main";
  expected.upstream = "origin/main";
  expected.ahead = 2;
  expected.behind = 1;
  expected.clean = false;
  expected.files = {{"src/a.txt", ".", "M"}, {"new.txt", "?", "?"}};
  EXPECT_EQ(parse_status_porcelain(text), expected);
  // Carriage returns before the line ends change nothing.
  std::string crlf;
  // Every "\n" becomes "\r\n", including the final one.
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(parse_status_porcelain(crlf), expected);
}

TEST(GitPorcelain, BranchHeaders) {
  struct Case {
    std::string text;
    std::string branch;
    std::optional<std::string> upstream;
    std::optional<std::int64_t> ahead, behind;
  };
  // No head line leaves "HEAD", an empty head stays empty, and a last line without a newline is
  // still read. In ab lines, unreadable numbers count as 0, later tokens overwrite earlier ones, a
  // doubled sign leaves a negative value, and an overflowing value leaves ahead at 0.
  const Case cases[] = {
      {"", "HEAD", std::nullopt, std::nullopt, std::nullopt},
      {"# branch.oid (initial)\n# branch.head (detached)\n", "(detached)", std::nullopt,
       std::nullopt, std::nullopt},
      {"# branch.head \n", "", std::nullopt, std::nullopt, std::nullopt},
      {"# branch.head main", "main", std::nullopt, std::nullopt, std::nullopt},
      {"# branch.ab +x -\n", "HEAD", std::nullopt, 0, 0},
      {"# branch.ab +0 -7\n", "HEAD", std::nullopt, 0, 7},
      {"# branch.ab -3 +4 +5 other\n", "HEAD", std::nullopt, 5, 3},
      {"# branch.ab +-2 --2\n", "HEAD", std::nullopt, -2, -2},
      {"# branch.ab +++1 +99999999999999999999\n", "HEAD", std::nullopt, 0, std::nullopt},
      {"# branch.upstream up/x\n", "HEAD", "up/x", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const GitStatus status = parse_status_porcelain(c.text);
    EXPECT_EQ(status.branch, c.branch) << c.text;
    EXPECT_EQ(status.upstream, c.upstream) << c.text;
    EXPECT_EQ(status.ahead, c.ahead) << c.text;
    // Whenever an ab line is read, behind must hold a value, and 0 when no minus token was given;
    // it is checked only in those cases.
    if (c.ahead) {
      EXPECT_EQ(status.behind, c.behind.value_or(0)) << c.text;
    }
    // Header lines never make a status unclean.
    EXPECT_TRUE(status.clean);
  }
}

TEST(GitPorcelain, JsonLeavesOutAbsentMembers) {
  GitStatus status;
  status.files = {{"a", ".", "M"}};
  status.clean = false;
  // With upstream, ahead and behind unset, those keys are missing entirely rather than null, and
  // the expected text lists the keys in alphabetical order.
  EXPECT_EQ(status.to_json().dump(),
            R"({"branch":"HEAD","clean":false,"files":[{"index":".","path":"a","worktree":"M"}]})");
  status.upstream = "o/m";
  status.ahead = -1;
  status.behind = 2;
  EXPECT_EQ(status.to_json().dump(),
            R"({"ahead":-1,"behind":2,"branch":"HEAD","clean":false,)"
            R"("files":[{"index":".","path":"a","worktree":"M"}],"upstream":"o/m"})");
}

TEST(GitPorcelain, OutputLines) {
  using Lines = std::vector<std::string_view>;
  // Text is split on "\n", with one "\r" dropped before each break; a trailing break adds no empty
  // last line, inner empty lines stay, and a "\r" elsewhere is kept.
  EXPECT_EQ(output_lines(""), Lines{});
  EXPECT_EQ(output_lines("a\n"), Lines{"a"});
  EXPECT_EQ(output_lines("a\r\n\nb"), (Lines{"a", "", "b"}));
  EXPECT_EQ(output_lines("a\r\r\nb\r"), (Lines{"a\r", "b\r"}));
  // A line holding only a blank counts as non-empty, so the result is 3.
  EXPECT_EQ(count_nonempty_lines("a\n\n \nb\n"), 3U);
  EXPECT_EQ(count_nonempty_lines("\n\n"), 0U);
}

TEST(GitPorcelain, SplitXy) {
  using Pair = std::pair<std::string, std::string>;
  // Splitting is by character, not by byte, so two-byte letters stay whole; a missing half becomes
  // ".".
  EXPECT_EQ(split_xy("MD"), (Pair{"M", "D"}));
  EXPECT_EQ(split_xy("A"), (Pair{"A", "."}));
  EXPECT_EQ(split_xy(""), (Pair{".", "."}));
  EXPECT_EQ(split_xy("ğü"), (Pair{"ğ", "ü"}));
}

TEST(GitDiffCut, CharacterBoundaries) {
  struct Case {
    std::string text;
    std::uint64_t limit;
    std::string diff;
    bool truncated;
  };
  const std::string two = "a\xC4\x9F";          // "ağ": 3 bytes
  const std::string four = "\xF0\x9F\x98\x80";  // one 4-byte character
  // The limit is in bytes, and the cut backs off to the last whole UTF-8 character, for example
  // "ağ" at 2 bytes gives "a". truncated is set whenever bytes were dropped, even when the cut
  // lands on a boundary, as with four plus "x" at 4.
  const Case cases[] = {
      {"abc", 3, "abc", false},  {"abcd", 3, "abc", true},    {"", 1, "", false},
      {two, 3, two, false},      {two, 2, "a", true},         {two, 1, "a", true},
      {four + "x", 3, "", true}, {four + "x", 4, four, true}, {four, 4, four, false},
  };
  for (const Case& c : cases) {
    const GitDiff cut = truncate_at_char_boundary(c.text, c.limit);
    EXPECT_EQ(cut.diff, c.diff) << c.text << " " << c.limit;
    EXPECT_EQ(cut.truncated, c.truncated) << c.text << " " << c.limit;
  }
}

TEST(GitArgs, DiffAndCommit) {
  using Args = std::vector<std::string>;
  // The context count becomes -U, and the no-ext-diff, no-textconv and no-color flags always
  // follow; the last field of the options changes nothing in the list.
  EXPECT_EQ(diff_args({false, 3, {}, 1}), (Args{"diff", "-U3", "--no-ext-diff", "--no-textconv",
                                                "--no-color"}));
  // --staged and "--" appear only when asked for, and the paths keep their given order.
  EXPECT_EQ(diff_args({true, 0, {"/w/b", "/w/a"}, 1}),
            (Args{"diff", "-U0", "--no-ext-diff", "--no-textconv", "--no-color", "--staged", "--",
                  "/w/b", "/w/a"}));
  // The message goes in as its own argument after -m, so "-m x" is not read as an option; -a and
  // --allow-empty follow the two flags.
  EXPECT_EQ(commit_args({"-m x", {}, false, false}), (Args{"commit", "-m", "-m x", "--no-status"}));
  EXPECT_EQ(commit_args({"m", {}, true, true}),
            (Args{"commit", "-m", "m", "--no-status", "-a", "--allow-empty"}));
}

}  // namespace
}  // namespace orvex::runtime
