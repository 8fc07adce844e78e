/*
 * Tests list_directory and its helpers unix_millis and to_json against a real temporary tree. The
 * tree holds plain files, hidden entries, symlinks that point inside and outside the workspace,
 * and a FIFO. The fixture's list() turns a display path into an absolute path under the workspace
 * root and passes both, so every returned path is in display form. The expected vectors show that
 * results come back sorted by the byte order of the whole path ("B.txt" before "a.txt", "src-x/f"
 * before "src/lib"), whatever order the walk met them in. Failures are compared as whole
 * RuntimeError values, message text included.
 */
#include "commands/files/directory_list.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "workspace_test_support.hpp"

namespace orvex::runtime {
namespace {

using testing::TempTree;

// Sets access and modification times alike; AT_SYMLINK_NOFOLLOW changes the named entry itself. A
// failed ASSERT here ends only this helper, not the calling test.
void set_mtime(const std::string& path, time_t seconds, long nanos) {
  const struct timespec times[2] = {{seconds, nanos}, {seconds, nanos}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

std::vector<std::string> paths_of(const DirectoryListing& listing) {
  std::vector<std::string> out;
  for (const DirectoryEntry& entry : listing.entries) out.push_back(entry.path);
  return out;
}

class DirectoryListTest : public ::testing::Test {
 protected:
  // link_dir holds the relative target "src" and link_out points outside the workspace; the
  // dot-entries are hidden, and pipe is a FIFO.
  void SetUp() override {
    root = tree.dir("ws");
    tree.file("outside/o.txt");
    tree.file("ws/B.txt", "bb");
    tree.file("ws/a.txt", "a");
    tree.file("ws/src/main.txt", "main");
    tree.file("ws/src/lib/x.txt");
    tree.file("ws/src/lib/deep/y.txt");
    tree.file("ws/src-x/f");
    tree.file("ws/.git/HEAD");
    tree.file("ws/.env");
    tree.file("ws/.orvex/audit.log");
    tree.link("ws/link_dir", "src");
    tree.link("ws/link_out", tree.path("outside"));
    tree.fifo("ws/pipe");
  }

  // "." maps to the workspace root itself; any other display path is appended to it with a slash.
  protocol::Result<DirectoryListing> list(const std::string& display, ListOptions options) {
    const std::string absolute = display == "." ? root : root + "/" + display;
    return list_directory(absolute, display, options);
  }

  TempTree tree;
  std::string root;
};

// Hidden entries are left out by default, symlinks are typed as links without being followed, and
// the FIFO is typed as a file with size 0.
TEST_F(DirectoryListTest, RootEntriesAreBareNamesWithTheirOwnAttributes) {
  set_mtime(root + "/a.txt", 1'700'000'000, 987'654'321);
  const auto listing = list(".", {});
  ASSERT_TRUE(listing.has_value()) << listing.error().message;
  EXPECT_FALSE(listing->truncated);
  ASSERT_EQ(paths_of(*listing), (std::vector<std::string>{"B.txt", "a.txt", "link_dir", "link_out",
                                                          "pipe", "src", "src-x"}));
  const std::vector<EntryType> types = {EntryType::File,    EntryType::File, EntryType::Symlink,
                                        EntryType::Symlink, EntryType::File, EntryType::Dir,
                                        EntryType::Dir};
  for (std::size_t i = 0; i < types.size(); ++i) {
    EXPECT_EQ(listing->entries[i].type, types[i]) << listing->entries[i].path;
  }
  EXPECT_EQ(listing->entries[0].size, 2u);
  // 1'700'000'000 s plus 987'654'321 ns gives 1'700'000'000'987 ms: the leftover nanoseconds are
  // cut, not rounded.
  EXPECT_EQ(listing->entries[1].modified, 1'700'000'000'987u);
  // A link's own size: the length of its target text.
  EXPECT_EQ(listing->entries[2].size, 3u);
  EXPECT_EQ(listing->entries[4].size, 0u);
}

TEST_F(DirectoryListTest, FifoIsListedAsAFileWithoutBeingOpened) {
  // Opening a FIFO for reading blocks until a writer appears, so the listing must come from
  // metadata alone or this test hangs.
  tree.fifo("ws/src/lib/fifo");
  const auto listing = list("src/lib", {});
  ASSERT_TRUE(listing.has_value()) << listing.error().message;
  ASSERT_EQ(paths_of(*listing),
            (std::vector<std::string>{"src/lib/deep", "src/lib/fifo", "src/lib/x.txt"}));
  EXPECT_EQ(listing->entries[1].type, EntryType::File);
}

struct WalkCase {
  std::string name;
  std::string display;
  ListOptions options;
  std::vector<std::string> paths;
};

// max_depth counts listed levels: depth 1 is the folder's own entries, and depth 2 adds the
// entries of src and src-x but does not open src/lib. A plain listing ignores max_depth; symlinks,
// even link_dir pointing at src, are never walked, and hidden folders only with include_hidden.
TEST_F(DirectoryListTest, DepthHiddenEntriesAndLinksShapeTheWalk) {
  const std::vector<std::string> plain = {"B.txt", "a.txt", "link_dir", "link_out",
                                          "pipe",  "src",   "src-x"};
  const std::vector<WalkCase> cases = {
      {"plain listing ignores max_depth", ".", {.recursive = false, .max_depth = 64}, plain},
      {"recursive to depth 1 is a plain listing", ".", {.recursive = true, .max_depth = 1}, plain},
      {"depth 2 lists grandchildren, does not open their folders",
       ".",
       {.recursive = true, .max_depth = 2},
       {"B.txt", "a.txt", "link_dir", "link_out", "pipe", "src", "src-x", "src-x/f", "src/lib",
        "src/main.txt"}},
      {"full depth; links and hidden folders are not walked",
       ".",
       {.recursive = true, .max_depth = 64},
       {"B.txt", "a.txt", "link_dir", "link_out", "pipe", "src", "src-x", "src-x/f", "src/lib",
        "src/lib/deep", "src/lib/deep/y.txt", "src/lib/x.txt", "src/main.txt"}},
      {"hidden entries listed and walked on request",
       ".",
       {.recursive = true, .include_hidden = true, .max_depth = 2},
       {".env", ".git", ".git/HEAD", ".orvex", ".orvex/audit.log", "B.txt", "a.txt", "link_dir",
        "link_out", "pipe", "src", "src-x", "src-x/f", "src/lib", "src/main.txt"}},
      {"a subfolder's paths carry its display path",
       "src",
       {.recursive = true, .max_depth = 2},
       {"src/lib", "src/lib/deep", "src/lib/x.txt", "src/main.txt"}},
  };
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto listing = list(c.display, c.options);
    ASSERT_TRUE(listing.has_value()) << listing.error().message;
    EXPECT_EQ(paths_of(*listing), c.paths);
    EXPECT_FALSE(listing->truncated);
  }
}

struct LimitCase {
  bool recursive;
  std::uint64_t max_entries;
  std::vector<std::string> paths;
  bool truncated;
};

// Worked limit of 5: t's three entries come first, then t/b gives t/b/1, then t/a gives only t/a/1
// before the limit. The sorted result sets truncated only when entries were left out; the limit 6
// and the plain limit 3 fit exactly.
TEST_F(DirectoryListTest, EntryLimitKeepsTheEntriesMetFirstInTheWalk) {
  tree.file("ws/t/a/1");
  tree.file("ws/t/a/2");
  tree.file("ws/t/b/1");
  tree.file("ws/t/c.txt");
  // The folder's own entries come first; then "t/b" is read before "t/a"
  // (the last pushed is read first).
  const std::vector<LimitCase> cases = {
      {true, 6, {"t/a", "t/a/1", "t/a/2", "t/b", "t/b/1", "t/c.txt"}, false},
      {true, 5, {"t/a", "t/a/1", "t/b", "t/b/1", "t/c.txt"}, true},
      {true, 4, {"t/a", "t/b", "t/b/1", "t/c.txt"}, true},
      {true, 3, {"t/a", "t/b", "t/c.txt"}, true},
      {true, 1, {"t/a"}, true},
      {false, 3, {"t/a", "t/b", "t/c.txt"}, false},
      {false, 2, {"t/a", "t/b"}, true},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.max_entries);
    const auto listing =
        list("t", {.recursive = c.recursive, .max_depth = 64, .max_entries = c.max_entries});
    ASSERT_TRUE(listing.has_value()) << listing.error().message;
    EXPECT_EQ(paths_of(*listing), c.paths);
    EXPECT_EQ(listing->truncated, c.truncated);
  }
}

struct FailureCase {
  std::string display;
  protocol::RuntimeError error;
};

TEST_F(DirectoryListTest, TargetThatIsNoFolderIsRefused) {
  // Builds the expected refusal; symlinks, even to a folder, get an extra " (symlink)" suffix in
  // the message.
  const auto not_a_directory = [](const std::string& display, const std::string& suffix) {
    return protocol::RuntimeError{protocol::ErrorCode::InvalidRequest, display + " bir dizin değil" + suffix, false,
                        protocol::Json{{"path", display}, {"reason", "not_a_directory"}}};
  };
  tree.file("ws/src/main.txt");
  // A file, a FIFO and either symlink give InvalidRequest; a missing path gives NotFound; a path
  // through a file gives IoError with ENOTDIR. The boolean field is true only for the IoError
  // case.
  const std::vector<FailureCase> cases = {
      {"src/main.txt", not_a_directory("src/main.txt", "")},
      {"pipe", not_a_directory("pipe", "")},
      {"link_dir", not_a_directory("link_dir", " (symlink)")},
      {"link_out", not_a_directory("link_out", " (symlink)")},
      {"missing", protocol::RuntimeError{protocol::ErrorCode::NotFound, "missing: " + protocol::os_error_text(ENOENT), false,
                               protocol::Json{{"kind", "NotFound"}, {"path", "missing"}}}},
      {"src/main.txt/x", protocol::RuntimeError{protocol::ErrorCode::IoError, "src/main.txt/x: " + protocol::os_error_text(ENOTDIR),
                                      true, protocol::Json{{"kind", "NotADirectory"}, {"path", "src/main.txt/x"}}}},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.display);
    const auto listing = list(c.display, {.recursive = true});
    ASSERT_FALSE(listing.has_value());
    EXPECT_EQ(listing.error(), c.error);
  }
}

// As an unprivileged user, one folder without read right fails the whole
// recursive listing with that folder's display path.
TEST_F(DirectoryListTest, UnreadableSubfolderFailsTheWholeListing) {
  // The unprivileged check runs in a forked child, so the switch to uid 65534 cannot affect the
  // parent test process.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch to uid 65534";
  tree.file("ws/src/closed/a.txt");
  ::chmod(tree.base().c_str(), 0755);
  ::chmod(root.c_str(), 0755);
  ::chmod(tree.path("ws/src/closed").c_str(), 0700);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child reports by exit code: 10 when switching ids fails, 1 on a wrong result, 0 on a
  // match. _exit skips the child's copy of gtest's exit handling.
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
    const auto listing = list_directory(root, ".", {.recursive = true, .max_depth = 64});
    const protocol::RuntimeError expected{protocol::ErrorCode::IoError, "src/closed: " + protocol::os_error_text(EACCES), true,
                                protocol::Json{{"kind", "PermissionDenied"}, {"path", "src/closed"}}};
    ::_exit(!listing.has_value() && listing.error() == expected ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(DirectoryListTest, NamesThatAreNotUtf8AreShownWithReplacementAndStillWalked) {
  // The byte 0xFF is no valid UTF-8: the shown path carries U+FFFD (EF BF BD), yet the walk still
  // uses the real name and finds f.txt.
  tree.file("ws/bad/odd\xff/f.txt");
  const auto listing = list("bad", {.recursive = true});
  ASSERT_TRUE(listing.has_value()) << listing.error().message;
  EXPECT_EQ(paths_of(*listing),
            (std::vector<std::string>{"bad/odd\xEF\xBF\xBD", "bad/odd\xEF\xBF\xBD/f.txt"}));
}

TEST_F(DirectoryListTest, TimeBefore1970IsZero) {
  tree.file("ws/old/before.txt");
  tree.file("ws/old/just_before.txt");
  // -86'400 s and -1 s + 0.5 s both lie before 1970, so both must read as 0.
  set_mtime(root + "/old/before.txt", -86'400, 0);
  set_mtime(root + "/old/just_before.txt", -1, 500'000'000);
  const auto listing = list("old", {});
  ASSERT_TRUE(listing.has_value()) << listing.error().message;
  ASSERT_EQ(listing->entries.size(), 2u);
  EXPECT_EQ(listing->entries[0].modified, 0u);
  EXPECT_EQ(listing->entries[1].modified, 0u);
}

TEST(UnixMillisTest, WholeMillisecondsSaturatingAndZeroBefore1970) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // Traced rows: {1 s, 999'999'999 ns} gives 1999 by cutting; -1 s + 999'999'999 ns is -1 ns, so
  // 0; kMax/1000 seconds times 1000 plus 999 passes kMax by 384, so it saturates.
  const std::vector<std::pair<struct timespec, std::uint64_t>> cases = {
      {{0, 0}, 0},
      {{1, 999'999'999}, 1999},
      {{1'700'000'000, 1'000'000}, 1'700'000'000'001},
      {{-1, 999'999'999}, 0},
      {{std::numeric_limits<time_t>::max(), 0}, kMax},
      {{static_cast<time_t>(kMax / 1000), 999'999'999}, kMax},
  };
  for (const auto& [time, millis] : cases) {
    SCOPED_TRACE(time.tv_sec);
    EXPECT_EQ(unix_millis(time), millis);
  }
}

TEST(DirectoryListingJsonTest, KeysInByteOrder) {
  // Aggregate order is path, type, size, modified, as the dumped keys confirm ("src/a.txt" has
  // size 12 and modified 5).
  const DirectoryListing listing{{{"src/a.txt", EntryType::File, 12, 5},
                                  {"src/lib", EntryType::Dir, 4096, 0},
                                  {"src/ln", EntryType::Symlink, 3, 7}},
                                 true};
  // Keys come out in byte order at both levels, types are lowercase, and an empty listing still
  // dumps an empty array and false.
  EXPECT_EQ(to_json(listing).dump(),
            R"({"entries":[{"modified":5,"path":"src/a.txt","size":12,"type":"file"},)"
            R"({"modified":0,"path":"src/lib","size":4096,"type":"dir"},)"
            R"({"modified":7,"path":"src/ln","size":3,"type":"symlink"}],"truncated":true})");
  EXPECT_EQ(to_json(DirectoryListing{}).dump(), R"({"entries":[],"truncated":false})");
}

}  // namespace
}  // namespace orvex::runtime
