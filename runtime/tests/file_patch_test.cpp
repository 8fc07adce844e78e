/*
 * Tests patch editing: apply_edits alone, then patch_file on a temporary tree, which reads a file,
 * checks its size, expected digest and UTF-8, applies the edits, writes the result through a
 * temporary file and reports path, edit count and SHA-256. patch_in turns a PatchCall into
 * patch_file's argument list. Each refusal is checked for its code, message and details, and for
 * leaving the file and no temporary file behind; further tests cover links and the points up to
 * which cancelling still takes effect.
 */
#include "commands/files/file_patch.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "file_job_test_support.hpp"
#include "commands/files/file_read.hpp"
#include "commands/files/patch_edits.hpp"
#include "text/sha256.hpp"
#include "workspace_test_support.hpp"

namespace orvex::runtime {
namespace {

using testing::expect_error;
using testing::read_text;
using testing::TempTree;
using testing::temp_names;

// A 1 MiB default size limit, far above every file written here.
constexpr std::uint64_t kLimit = 1 << 20;

PatchEdit edit(std::string old, std::string replacement, bool replace_all = false) {
  return PatchEdit{std::move(old), std::move(replacement), replace_all};
}

// Fields default so cases can set only what they need with designated initializers.
struct PatchCall {
  std::vector<PatchEdit> edits = {};
  std::optional<std::string> expected = std::nullopt;
  std::uint64_t limit = kLimit;
  std::string read_path = {};  // empty: the same as the write path
};

protocol::Result<PatchResult> patch_in(const TempTree& tree, const std::string& relative,
                             const PatchCall& call, const JobCancelFlag& cancel = {},
                             const JobStopHook& hook = {}) {
  // Unless read_path is given, patch_file reads and writes the same path.
  const std::string read_path = call.read_path.empty() ? tree.path(relative) : call.read_path;
  return patch_file(tree.path(relative), read_path, relative, tree.base(), call.edits,
                    call.expected, call.limit, cancel, hook);
}

// Matches are found left to right without overlap: "aaa" with "aa" has one match, giving "ba".
// replace_all replaces each such match, and inserted text is not searched again: "aba" with "a" to
// "aa" gives "aabaa".
TEST(ApplyEditsTest, EditsApplyInOrderWithoutOverlapOrRescanning) {
  struct Case {
    std::string name;
    std::string text;
    std::vector<PatchEdit> edits;
    std::string result;
  };
  const std::vector<Case> cases = {
      {"matches do not overlap", "aaa", {edit("aa", "b")}, "ba"},
      {"replace all", "abab", {edit("ab", "x", true)}, "xx"},
      {"inserted text is not searched again", "aba", {edit("a", "aa", true)}, "aabaa"},
      {"each edit sees the previous result", "hello", {edit("hello", "world"), edit("world", "earth")},
       "earth"},
      {"single match in the middle", "one two three", {edit("two", "2")}, "one 2 three"},
      {"replacement may be empty", "a-b", {edit("-", "")}, "ab"},
      {"no edits", "same", {}, "same"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto patched = apply_edits(c.text, c.edits);
    ASSERT_TRUE(patched.has_value()) << patched.error().message;
    EXPECT_EQ(*patched, c.result);
  }
}

// Without replace_all an edit must match exactly once; no match or an empty old fails the whole
// patch, and edit_index names the first failing edit even after earlier ones applied. After a to A
// and b to B the text is "ABc", so the third edit's "a" is not found. Matching folds neither case
// nor line endings.
TEST(ApplyEditsTest, FirstFailingEditFailsTheWholePatch) {
  struct Case {
    std::string name;
    std::string text;
    std::vector<PatchEdit> edits;
    std::size_t index;
    std::string reason;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"empty old", "abc", {edit("", "x")}, 0, "empty_old", "edits[0].old boş olamaz"},
      {"empty old later", "abc", {edit("a", "b"), edit("", "x")}, 1, "empty_old",
       "edits[1].old boş olamaz"},
      {"ambiguous", "abab", {edit("ab", "x")}, 0, "ambiguous", "edits[0]: old birden fazla eşleşti"},
      {"not found", "abc", {edit("z", "x")}, 0, "not_found", "edits[0]: old bulunamadı"},
      {"not found with replace all", "abc", {edit("z", "x", true)}, 0, "not_found",
       "edits[0]: old bulunamadı"},
      {"third edit not found", "abc", {edit("a", "A"), edit("b", "B"), edit("a", "x")}, 2,
       "not_found", "edits[2]: old bulunamadı"},
      {"case-sensitive", "Hello", {edit("hello", "x")}, 0, "not_found", "edits[0]: old bulunamadı"},
      {"line endings are not normalised", "a\r\nb", {edit("a\nb", "x")}, 0, "not_found",
       "edits[0]: old bulunamadı"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto patched = apply_edits(c.text, c.edits);
    ASSERT_FALSE(patched.has_value());
    EXPECT_EQ(patched.error(),
              (protocol::RuntimeError{protocol::ErrorCode::PatchFailed, c.message, false,
                            protocol::Json{{"edit_index", c.index}, {"reason", c.reason}}}));
  }
}

TEST(FilePatchTest, PatchedTextIsWrittenAndItsDigestReported) {
  TempTree tree;
  tree.file("f.txt", "alpha beta gamma");
  // beta becomes BETA first, then every a becomes 4 in that result; edits_applied counts the two
  // edits, not the four replacements.
  const auto patched = patch_in(tree, "f.txt", {.edits = {edit("beta", "BETA"), edit("a", "4", true)}});
  ASSERT_TRUE(patched.has_value()) << patched.error().message;
  EXPECT_EQ(read_text(tree.path("f.txt")), "4lph4 BETA g4mm4");
  EXPECT_EQ(*patched, (PatchResult{"f.txt", 2, text::sha256_hex("4lph4 BETA g4mm4")}));
  EXPECT_EQ(patched->to_json().dump(),
            R"({"edits_applied":2,"path":"f.txt","sha256":")" + text::sha256_hex("4lph4 BETA g4mm4") + R"("})");
  // The temporary file used for the write is gone after success.
  EXPECT_TRUE(temp_names(tree.base()).empty());
}

TEST(FilePatchTest, EmptyEditListRewritesTheSameContent) {
  TempTree tree;
  tree.file("f.txt", "keep");
  const auto patched = patch_in(tree, "f.txt", {});
  ASSERT_TRUE(patched.has_value()) << patched.error().message;
  // An empty edit list succeeds with a count of 0 and the digest of the unchanged text.
  EXPECT_EQ(*patched, (PatchResult{"f.txt", 0, text::sha256_hex("keep")}));
  EXPECT_EQ(read_text(tree.path("f.txt")), "keep");
}

// Each case fails one check. Size and the expected digest are checked before UTF-8, and UTF-8
// before any edit, since an empty old would otherwise fail as empty_old.
TEST(FilePatchTest, ChecksRunInOrderAndLeaveTheFileUnchanged) {
  struct Case {
    std::string name;
    std::string file;
    PatchCall call;
    protocol::ErrorCode code;
    std::string message;
    protocol::Json details;
  };
  // Nine bytes, including the one byte that is not valid UTF-8.
  const std::string bad_utf8 = "ok \xFF here";
  const std::vector<Case> cases = {
      {"edit fails", "abc", {.edits = {edit("a", "A"), edit("b", "B"), edit("q", "x")}},
       protocol::ErrorCode::PatchFailed, "edits[2]: old bulunamadı",
       protocol::Json{{"edit_index", 2}, {"reason", "not_found"}}},
      {"digest differs", "abc", {.expected = text::sha256_hex("abd")}, protocol::ErrorCode::Conflict,
       "f.txt: expected_sha256 uyuşmuyor", protocol::Json{{"path", "f.txt"}, {"reason", "sha256_mismatch"}}},
      {"file over the limit", "0123456789", {.limit = 9}, protocol::ErrorCode::LimitExceeded,
       "f.txt: mevcut içerik 10 bayt; en fazla 9 bayta izin verilir",
       protocol::Json{{"limit", "content_bytes"}, {"max", 9}}},
      {"patch grows past the limit", "0123456789", {.edits = {edit("9", "9!")}, .limit = 10},
       protocol::ErrorCode::LimitExceeded, "f.txt: yama sonrası 11 bayt; en fazla 10 bayta izin verilir",
       protocol::Json{{"limit", "content_bytes"}, {"max", 10}}},
      {"not UTF-8, before any edit", bad_utf8, {.edits = {edit("", "x")}},
       protocol::ErrorCode::InvalidRequest,
       "f.txt geçerli UTF-8 değil; patch yalnızca UTF-8 dosyalarda uygulanır",
       protocol::Json{{"path", "f.txt"}, {"reason", "not_valid_utf8"}}},
      {"digest checked before UTF-8", bad_utf8, {.expected = text::sha256_hex("x")}, protocol::ErrorCode::Conflict,
       "f.txt: expected_sha256 uyuşmuyor", protocol::Json{{"path", "f.txt"}, {"reason", "sha256_mismatch"}}},
      {"size checked before UTF-8", bad_utf8, {.limit = 3}, protocol::ErrorCode::LimitExceeded,
       "f.txt: mevcut içerik 9 bayt; en fazla 3 bayta izin verilir",
       protocol::Json{{"limit", "content_bytes"}, {"max", 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    tree.file("f.txt", c.file);
    expect_error(patch_in(tree, "f.txt", c.call), c.code, c.message, c.details);
    EXPECT_EQ(read_text(tree.path("f.txt")), c.file);
    EXPECT_TRUE(temp_names(tree.base()).empty());
  }
}

TEST(FilePatchTest, FileOfExactlyTheLimitMayBePatched) {
  TempTree tree;
  tree.file("f.txt", "0123456789");
  // A 10-byte file at a limit of 10 is accepted, so the size limit is inclusive.
  const auto patched = patch_in(tree, "f.txt", {.edits = {edit("9", "X")}, .limit = 10});
  ASSERT_TRUE(patched.has_value()) << patched.error().message;
  EXPECT_EQ(read_text(tree.path("f.txt")), "012345678X");
}

TEST(FilePatchTest, ExpectedDigestSentInUpperCaseMatches) {
  TempTree tree;
  tree.file("f.txt", "abc");
  std::string upper = text::sha256_hex("abc");
  // Upper-cases the hex digest before it goes through parse_patch_params.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const auto params = parse_patch_params(
      protocol::Json{{"path", "f.txt"}, {"edits", protocol::Json::array()}, {"expected_sha256", upper}});
  ASSERT_TRUE(params.has_value());
  // The parsed digest matches the file's digest, so patch_file accepts it.
  const auto patched = patch_in(tree, "f.txt", {.expected = params->expected_sha256});
  EXPECT_TRUE(patched.has_value());
}

TEST(FilePatchTest, MissingFoldersAndSpecialFilesAreRefusedAtTheOpen) {
  TempTree tree;
  tree.dir("sub");
  tree.fifo("pipe");
  // A missing file is NotFound even when an expected digest is given.
  const auto missing = patch_in(tree, "missing.txt", {.expected = text::sha256_hex("x")});
  expect_error(missing, protocol::ErrorCode::NotFound, "missing.txt: " + protocol::os_error_text(ENOENT),
               protocol::Json{{"kind", "NotFound"}, {"path", "missing.txt"}});

  expect_error(patch_in(tree, "sub", {}), protocol::ErrorCode::InvalidRequest,
               "sub bir dizin; dosya bekleniyordu", protocol::Json{{"path", "sub"}, {"reason", "is_directory"}});

  // A FIFO must be refused without blocking on its open; run_without_blocking frees a stuck job so
  // the test fails instead of hanging.
  const auto fifo =
      testing::run_without_blocking(tree.path("pipe"), [&] { return patch_in(tree, "pipe", {}); });
  expect_error(fifo, protocol::ErrorCode::InvalidRequest, "pipe normal bir dosya değil",
               protocol::Json{{"path", "pipe"}, {"reason", "not_a_regular_file"}});
}

// The read path follows the link, the write path is the link itself: the
// digest a read reports is the one the patch accepts, and the link is what
// the patched text replaces.
TEST(FilePatchTest, LinkIsPatchedByTheDigestOfItsTarget) {
  TempTree tree;
  TempTree outside;
  tree.file("real.txt", "version 1");
  tree.link("link.txt", "real.txt");
  // outer.txt points at a file in a separate TempTree, outside this tree's base.
  tree.link("outer.txt", outside.file("secret.txt", "secret"));
  const auto read = read_file(tree.path("link.txt"), "link.txt", tree.base(), FileEncoding::Utf8, 100);
  ASSERT_TRUE(read.has_value());

  const auto patched = patch_in(tree, "link.txt",
                                {.edits = {edit("1", "2")}, .expected = read->sha256,
                                 .read_path = tree.path("real.txt")});
  ASSERT_TRUE(patched.has_value()) << patched.error().message;
  // The link is replaced by a regular file holding the patched text, while real.txt keeps its old
  // text.
  EXPECT_FALSE(testing::is_link(tree.path("link.txt")));
  EXPECT_EQ(read_text(tree.path("link.txt")), "version 2");
  EXPECT_EQ(read_text(tree.path("real.txt")), "version 1");

  // The default read path follows outer.txt outside the tree, so the patch fails with
  // handle_escape and the link stays as it was.
  const auto escaped = patch_in(tree, "outer.txt", {});
  ASSERT_FALSE(escaped.has_value());
  EXPECT_EQ(escaped.error().code, protocol::ErrorCode::PathOutsideWorkspace);
  EXPECT_EQ(escaped.error().details, (protocol::Json{{"reason", "handle_escape"}}));
  EXPECT_TRUE(testing::is_link(tree.path("outer.txt")));
}

// Setting the flag at any stop up to WriteAfterFlush cancels the patch and keeps the old text; at
// WriteAfterLastCheck the write still completes.
TEST(FilePatchTest, CancelFlagStopsThePatchUpToTheWritesLastCheck) {
  struct Case {
    JobStop stop;
    bool cancelled;
  };
  const std::vector<Case> cases = {
      {JobStop::PatchStart, true},         {JobStop::PatchBeforeEdits, true},
      {JobStop::WriteStart, true},         {JobStop::WriteBeforeTempFile, true},
      {JobStop::WriteAfterFlush, true},    {JobStop::WriteAfterLastCheck, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.stop));
    TempTree tree;
    tree.file("f.txt", "old");
    const JobCancelFlag cancel;
    std::vector<JobStop> seen;
    const auto hook = [&](JobStop at) {
      seen.push_back(at);
      if (at == c.stop) cancel.set();
    };
    const auto patched = patch_in(tree, "f.txt", {.edits = {edit("old", "new")}}, cancel, hook);
    // A cancelled run fires no hook after the stop where the flag was set; an uncancelled run ends
    // at WriteAfterLastCheck.
    EXPECT_EQ(seen.back(), c.cancelled ? c.stop : JobStop::WriteAfterLastCheck);
    if (c.cancelled) {
      ASSERT_FALSE(patched.has_value());
      EXPECT_EQ(patched.error(), protocol::cancelled_error());
      EXPECT_EQ(read_text(tree.path("f.txt")), "old");
    } else {
      ASSERT_TRUE(patched.has_value());
      EXPECT_EQ(read_text(tree.path("f.txt")), "new");
    }
    // No temporary file is left, whether the patch was cancelled or written.
    EXPECT_TRUE(temp_names(tree.base()).empty());
  }
}

}  // namespace
}  // namespace orvex::runtime
