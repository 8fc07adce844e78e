/*
 * Exercises delete_file against a real temporary tree holding a workspace root "ws" and a sibling
 * folder "outside", checking both the result and what is left on disk. Each test builds entries
 * with TempTree, calls delete_file through the fixture's run, then compares lstat checks, sorted
 * snapshots and file contents from before and after. A DeleteStepHook fires at named steps so
 * tests can set the cancel flag or rename a folder into a link partway through, proving that such
 * races never reach entries outside the root. Descriptor counts from /proc/self/fd show the walk
 * closes what it opens. The last two suites call relative_display and is_protected_delete_entry
 * directly.
 */
#include "commands/files/file_delete.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands/files/delete_paths.hpp"
#include "workspace_test_support.hpp"

namespace orvex::runtime {
namespace {

using testing::TempTree;

// Uses lstat, so a link counts as present even when it dangles, and a removed link can be told
// apart from the entry it pointed at.
bool exists_no_follow(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// Every path below `dir` (links listed, never followed), sorted.
std::vector<std::string> snapshot(const std::string& dir) {
  std::vector<std::string> out;
  // Each entry is stored relative to dir, so snapshots of the same folder taken at different times
  // compare directly.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    out.push_back(std::filesystem::relative(entry.path(), dir).string());
  }
  // Sorting removes any dependence on directory order, so two snapshots can be compared with ==.
  std::sort(out.begin(), out.end());
  return out;
}

// Linux only. The iterator holds one descriptor of its own while counting, but it does so in every
// measurement, so a before and after pair still shows any descriptor leaked by the delete.
std::size_t open_descriptor_count() {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                                std::filesystem::directory_iterator{}));
}

std::string read_text(const std::string& path) {
  // One read of at most 256 bytes is enough for the short contents these tests write; anything
  // longer would come back cut off.
  std::string text(256, '\0');
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // "<missing>" never equals an expected content, so a removed file fails the comparison instead
  // of throwing.
  if (fd < 0) return "<missing>";
  const ssize_t got = ::read(fd, text.data(), text.size());
  ::close(fd);
  // A failed read gives an empty string rather than resizing by a negative count.
  text.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
  return text;
}

// Each test gets a fresh TempTree with the root "ws" and "outside/secret.txt". Later checks of
// outside prove that a delete never reaches past the root.
class FileDeleteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = tree.dir("ws");
    outside = tree.dir("outside");
    tree.file("outside/secret.txt", "outer");
  }

  // Passes the absolute path, the same relative display, the root, recursive, the fixture's shared
  // cancel flag and an optional hook, in delete_file's argument order.
  protocol::Result<DeleteResult> run(const std::string& relative, bool recursive,
                           const DeleteStepHook& hook = {}) {
    return delete_file(root + "/" + relative, relative, root, recursive, flag, hook);
  }

  // A tree "t" with nested folders, files, a FIFO, ".env" files and links
  // out of the tree (to an outside folder, to a folder of the workspace).
  void make_tree() {
    tree.file("ws/t/a.txt");
    tree.file("ws/t/.env");
    tree.file("ws/t/sub/.env.local");
    tree.file("ws/t/sub/deeper/b.txt");
    tree.dir("ws/t/empty");
    tree.fifo("ws/t/sub/pipe");
    // sub/out names the absolute outside folder; a walk that followed it would empty outside.
    tree.link("ws/t/sub/out", outside);
    tree.file("ws/keep/k.txt", "kept");
    // keep_link is relative and resolves to ws/keep, so following it would remove kept content
    // inside the workspace itself.
    tree.link("ws/t/keep_link", "../keep");
  }

  TempTree tree;
  std::string root;
  std::string outside;
  // Starts unset; the cancel test gives each case a fresh flag by assignment.
  JobCancelFlag flag;
};

// One single entry to delete: a FIFO when fifo is set, a regular file when link_to is empty,
// otherwise a link to link_to, removed with or without recursive.
struct ObjectCase {
  std::string name;
  std::string link_to;  // empty: a regular file (or a FIFO)
  bool fifo;
  bool recursive;
};

TEST_F(FileDeleteTest, FilesAndLinksAreRemovedAsThemselvesWithoutRecursive) {
  tree.file("ws/target.txt", "target");
  tree.file("ws/sub/x.txt", "inner");
  // dir_link and out_dir_link appear twice; the first case removes each link, so the later
  // recursive cases recreate it under the same name.
  const std::vector<ObjectCase> cases = {
      {"a.txt", "", false, false},
      {"pipe", "", true, false},
      {"file_link", "target.txt", false, false},
      {"dir_link", "sub", false, false},
      {"out_file_link", outside + "/secret.txt", false, false},
      {"out_dir_link", outside, false, false},
      {"dangling", "missing", false, false},
      // recursive changes nothing for a link: the folder behind it stays.
      {"dir_link", "sub", false, true},
      {"out_dir_link", outside, false, true},
  };
  for (const ObjectCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Setup picks the kind: a FIFO, then a plain file, then a link.
    if (c.fifo) tree.fifo("ws/" + c.name);
    else if (c.link_to.empty()) tree.file("ws/" + c.name);
    else tree.link("ws/" + c.name, c.link_to);
    const auto result = run(c.name, c.recursive);
    ASSERT_TRUE(result.has_value()) << result.error().message;
    // Success reports the relative name given to run, with deleted true.
    EXPECT_EQ(*result, (DeleteResult{c.name, true}));
    EXPECT_FALSE(exists_no_follow(root + "/" + c.name));
  }
  // The targets of the removed links keep their contents: only the link was unlinked, never what
  // it named.
  EXPECT_EQ(read_text(root + "/target.txt"), "target");
  EXPECT_EQ(read_text(root + "/sub/x.txt"), "inner");
  EXPECT_EQ(snapshot(outside), std::vector<std::string>{"secret.txt"});
  EXPECT_EQ(read_text(outside + "/secret.txt"), "outer");
}

TEST_F(FileDeleteTest, FolderTreeIsRemovedWithRecursiveAndLinksInsideAreNotFollowed) {
  make_tree();
  std::string deep = "t/deep";
  // Adds 40 nested "d" levels below t/deep to check that a deep tree is removed completely while
  // the descriptor count still returns to its starting value.
  for (int i = 0; i < 40; ++i) deep += "/d";
  tree.file("ws/" + deep + "/end.txt");
  tree.dir("ws/empty_folder");
  // Counted after the tree is built, so only descriptors held by the deletes can change the
  // number.
  const std::size_t descriptors = open_descriptor_count();
  // empty_folder shows that recursive also removes a folder with no entries.
  for (const std::string name : {"t", "empty_folder"}) {
    SCOPED_TRACE(name);
    const auto result = run(name, true);
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_EQ(*result, (DeleteResult{name, true}));
    EXPECT_FALSE(exists_no_follow(root + "/" + name));
  }
  EXPECT_EQ(open_descriptor_count(), descriptors);
  // Both links inside t were unlinked without being entered: outside and ws/keep keep their files.
  EXPECT_EQ(snapshot(outside), std::vector<std::string>{"secret.txt"});
  EXPECT_EQ(read_text(root + "/keep/k.txt"), "kept");
}

// A non-empty and an empty folder are both refused with InvalidRequest and reason is_directory, so
// the refusal depends on the kind of entry, not on whether the folder is empty.
TEST_F(FileDeleteTest, FolderWithoutRecursiveIsRefusedAndKept) {
  tree.file("ws/full/a.txt");
  tree.dir("ws/empty");
  for (const std::string name : {"full", "empty"}) {
    SCOPED_TRACE(name);
    const auto result = run(name, false);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(),
              (protocol::RuntimeError{protocol::ErrorCode::InvalidRequest,
                            name + " bir dizin; silmek için recursive: true gerekir", false,
                            protocol::Json{{"path", name}, {"reason", "is_directory"}}}));
    EXPECT_TRUE(exists_no_follow(root + "/" + name));
  }
  EXPECT_TRUE(exists_no_follow(root + "/full/a.txt"));
}

TEST_F(FileDeleteTest, MissingTargetIsNotFound) {
  // A missing parent ("no/such/x") gives the same NotFound as a missing leaf, with the ENOENT text
  // in the message and the relative path in the details.
  for (const std::string name : {"nope.txt", "no/such/x"}) {
    SCOPED_TRACE(name);
    const auto result = run(name, true);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), (protocol::RuntimeError{protocol::ErrorCode::NotFound, name + ": " + protocol::os_error_text(ENOENT),
                                            false, protocol::Json{{"kind", "NotFound"}, {"path", name}}}));
  }
}

// One protected entry to add under t, and the relative path the refusal must name.
struct ProtectedCase {
  std::string make;      // created below ws/t; a trailing "/" makes a folder
  std::string reported;  // the relative display named in the refusal
};

// Each case adds one protected entry somewhere under t. The delete must fail with PermissionDenied
// naming that entry and leave t exactly as it was, so the whole tree is checked before anything is
// removed.
TEST_F(FileDeleteTest, ProtectedEntryAnywhereInTheTreeRefusesTheWholeDelete) {
  const std::vector<ProtectedCase> cases = {
      {"deep/er/.git/HEAD", "t/deep/er/.git"},
      {"a/.git", "t/a/.git"},
      {"a/.SSH/config", "t/a/.SSH"},
      {"x/.orvex/", "t/x/.orvex"},
      {"k/id_rsa.pub", "t/k/id_rsa.pub"},
      {"server.PEM", "t/server.PEM"},
      {"b/c/deploy.key", "t/b/c/deploy.key"},
      // KELVIN SIGN lower-cases to "k": full Unicode lower-casing.
      {"deploy.\u212Aey", "t/deploy.\u212Aey"},
  };
  const std::size_t descriptors = open_descriptor_count();
  for (const ProtectedCase& c : cases) {
    SCOPED_TRACE(c.make);
    // t is rebuilt for every case, so an entry added by an earlier case cannot cause the next
    // refusal.
    std::filesystem::remove_all(root + "/t");
    make_tree();
    if (c.make.ends_with('/')) tree.dir("ws/t/" + c.make);
    else tree.file("ws/t/" + c.make);
    // A snapshot taken after the protected entry is added; equality afterwards proves nothing was
    // removed, not even entries checked before the protected one.
    const std::vector<std::string> before = snapshot(root + "/t");
    const auto result = run("t", true);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(),
              (protocol::RuntimeError{protocol::ErrorCode::PermissionDenied, "korumalı yol: " + c.reported, false,
                            protocol::Json{{"path", c.reported},
                                 {"reason", "protected_path"},
                                 {"required", "fs.delete"}}}));
    EXPECT_EQ(snapshot(root + "/t"), before);
    // Refusing partway through the walk must still close every descriptor it opened.
    EXPECT_EQ(open_descriptor_count(), descriptors);
  }
  // A link with a protected name is refused as well, though never entered.
  std::filesystem::remove_all(root + "/t");
  make_tree();
  // host.key is a link to outside; its name alone makes it protected.
  tree.link("ws/t/sub/host.key", outside);
  const auto result = run("t", true);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, "korumalı yol: t/sub/host.key");
  // a.txt remains, so the refusal came before any removal.
  EXPECT_TRUE(exists_no_follow(root + "/t/a.txt"));
}

// One cancel scenario: what to delete, the step at which the hook sets the flag, and the expected
// error.
struct CancelCase {
  std::string name;
  std::string target;
  bool recursive;
  std::optional<DeleteStep> set_at;  // none: set before the job starts
  std::optional<protocol::ErrorCode> error;    // none: the delete succeeds
};

// The flag is read on entry, after the target is opened and during and after the checking walk,
// but not once a tree removal has begun. Set at TargetExamined on a folder without recursive, the
// is_directory refusal wins over Cancelled.
TEST_F(FileDeleteTest, CancelFlagIsReadOnEntryAndRightBeforeARemoval) {
  const std::vector<CancelCase> cases = {
      {"before start, even for a missing target", "missing", true, std::nullopt,
       protocol::ErrorCode::Cancelled},
      {"before start, file", "t/a.txt", false, std::nullopt, protocol::ErrorCode::Cancelled},
      {"after the attributes, folder without recursive", "t", false, DeleteStep::TargetExamined,
       protocol::ErrorCode::InvalidRequest},
      {"before removing a file", "t/a.txt", false, DeleteStep::TargetOpened, protocol::ErrorCode::Cancelled},
      {"before removing a link", "t/keep_link", false, DeleteStep::TargetOpened,
       protocol::ErrorCode::Cancelled},
      {"during the checking walk", "t", true, DeleteStep::CheckFolder, protocol::ErrorCode::Cancelled},
      {"after the checking walk", "t", true, DeleteStep::TreeChecked, protocol::ErrorCode::Cancelled},
      {"during the removal: runs to its end", "t", true, DeleteStep::RemoveFolder, std::nullopt},
  };
  for (const CancelCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(root + "/t");
    make_tree();
    // Reassigning gives each case an unset flag; run hands this same member to delete_file, so a
    // set from the hook is seen by the job.
    flag = JobCancelFlag();
    // With no step given, the flag is set before the call, so even a missing target reports
    // Cancelled rather than NotFound.
    if (!c.set_at) flag.set();
    const std::vector<std::string> before = snapshot(root);
    const auto result = run(c.target, c.recursive, [&](DeleteStep step, const std::string&) {
      // An empty set_at never equals a step, so the hook sets nothing in the cases already
      // cancelled before the start.
      if (c.set_at == step) flag.set();
    });
    if (c.error) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().code, *c.error);
      if (*c.error == protocol::ErrorCode::Cancelled) {
        EXPECT_EQ(result.error(), protocol::cancelled_error());
      }
      // Every refused case leaves the whole root as it was.
      EXPECT_EQ(snapshot(root), before);
    } else {
      ASSERT_TRUE(result.has_value()) << result.error().message;
      // The flag was set during the removal, yet the target is gone: the removal ran to its end.
      EXPECT_TRUE(flag.is_set());
      EXPECT_FALSE(exists_no_follow(root + "/" + c.target));
    }
  }
}

// The hook sets the flag at every CheckFolder, yet the walk still reaches the .git folder under
// t/sub/deeper/late and reports it as protected.
TEST_F(FileDeleteTest, CancelDuringTheWalkLetsTheWalkFinish) {
  make_tree();
  tree.file("ws/t/sub/deeper/late/.git/config");
  std::vector<std::string> walked;
  const auto result = run("t", true, [&](DeleteStep step, const std::string& path) {
    if (step != DeleteStep::CheckFolder) return;
    flag.set();
    walked.push_back(path);
  });
  ASSERT_FALSE(result.has_value());
  // The protected entry deep in the tree is still found: the flag does not
  // stop the walk.
  EXPECT_EQ(result.error().code, protocol::ErrorCode::PermissionDenied);
  EXPECT_EQ(result.error().message, "korumalı yol: t/sub/deeper/late/.git");
  // Hook paths are absolute, so the deepest folder is looked for under root.
  EXPECT_NE(std::find(walked.begin(), walked.end(), root + "/t/sub/deeper/late"), walked.end());
  EXPECT_TRUE(exists_no_follow(root + "/t/a.txt"));
}

// Replaces the folder at `path` by a link to `target`, parking the folder at
// `parked`.
void swap_for_link(const std::string& path, const std::string& parked, const std::string& target) {
  // Renaming keeps the folder's contents at parked, so the test can check afterwards that they
  // survived; the link then takes the old name.
  ASSERT_EQ(::rename(path.c_str(), parked.c_str()), 0);
  ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
}

// At its CheckFolder step t/sub/deeper is replaced by a link to outside. The walk then fails with
// IoError and ENOTDIR, marked retryable, instead of entering the link, and nothing is removed.
TEST_F(FileDeleteTest, FolderSwappedForALinkDuringTheCheckingWalkIsNeverEntered) {
  make_tree();
  const std::string swapped = root + "/t/sub/deeper";
  const auto result = run("t", true, [&](DeleteStep step, const std::string& path) {
    if (step == DeleteStep::CheckFolder && path == swapped) {
      swap_for_link(swapped, root + "/parked", outside);
    }
  });
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(),
            (protocol::RuntimeError{protocol::ErrorCode::IoError, "t/sub/deeper: " + protocol::os_error_text(ENOTDIR), true,
                          protocol::Json{{"kind", "NotADirectory"}, {"path", "t/sub/deeper"}}}));
  EXPECT_EQ(snapshot(outside), std::vector<std::string>{"secret.txt"});
  EXPECT_TRUE(exists_no_follow(root + "/t/a.txt"));
  // The parked folder still holds b.txt, so nothing under the original folder was deleted either.
  EXPECT_TRUE(exists_no_follow(root + "/parked/b.txt"));
}

// The same swap at RemoveFolder: the delete succeeds, unlinking the link instead of entering it,
// so outside and parked/b.txt keep their entries.
TEST_F(FileDeleteTest, FolderSwappedForALinkDuringTheRemovalIsRemovedAsALink) {
  make_tree();
  const std::string swapped = root + "/t/sub/deeper";
  const auto result = run("t", true, [&](DeleteStep step, const std::string& path) {
    if (step == DeleteStep::RemoveFolder && path == swapped) {
      swap_for_link(swapped, root + "/parked", outside);
    }
  });
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_FALSE(exists_no_follow(root + "/t"));
  EXPECT_EQ(snapshot(outside), std::vector<std::string>{"secret.txt"});
  EXPECT_EQ(snapshot(root + "/parked"), std::vector<std::string>{"b.txt"});
}

// A link to put in place of t; code and details are the expected refusal.
struct TargetSwapCase {
  std::string link_target;  // below the base folder
  protocol::ErrorCode code;
  protocol::Json details;
};

// At TargetExamined the target t itself becomes a link. A link to outside fails with
// PathOutsideWorkspace and reason handle_escape; a link to ws/other fails with IoError kind
// WouldBlock for t. Either way the link's target keeps its contents.
TEST_F(FileDeleteTest, TargetSwappedForALinkAfterItsAttributesIsNotEmptied) {
  tree.file("ws/other/o.txt", "other");
  const std::vector<TargetSwapCase> cases = {
      {"outside", protocol::ErrorCode::PathOutsideWorkspace, protocol::Json{{"reason", "handle_escape"}}},
      {"ws/other", protocol::ErrorCode::IoError, protocol::Json{{"kind", "WouldBlock"}, {"path", "t"}}},
  };
  for (const TargetSwapCase& c : cases) {
    SCOPED_TRACE(c.link_target);
    // remove, not remove_all: after a case t is a link and only the link is removed; in the first
    // case nothing exists and remove just returns false.
    std::filesystem::remove(root + "/t");
    make_tree();
    const auto result = run("t", true, [&](DeleteStep step, const std::string& path) {
      if (step == DeleteStep::TargetExamined) {
        // Clears the folder parked by the previous case, so the rename has a free name to move t
        // to.
        std::filesystem::remove_all(root + "/parked");
        // path is the hook's absolute path of t; tree.path resolves link_target against the tree's
        // base.
        swap_for_link(path, root + "/parked", tree.path(c.link_target));
      }
    });
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, c.code);
    EXPECT_EQ(result.error().details, c.details);
    EXPECT_EQ(snapshot(outside), std::vector<std::string>{"secret.txt"});
    EXPECT_EQ(read_text(root + "/other/o.txt"), "other");
  }
}

// Exchanges two names with renameat2(RENAME_EXCHANGE) over and over until
// it goes out of scope.
class NameExchanger {
 public:
  // thread_ is declared last, so run starts only after both names and stop_ are initialized.
  NameExchanger(std::string first, std::string second)
      : first_(std::move(first)), second_(std::move(second)), thread_([this] { run(); }) {}
  NameExchanger(const NameExchanger&) = delete;
  NameExchanger& operator=(const NameExchanger&) = delete;
  // Stops the loop and joins, so the exchanging has ended before the next statement after the
  // owning scope.
  ~NameExchanger() {
    stop_.store(true);
    thread_.join();
  }

 private:
  void run() {
    while (!stop_.load()) {
      ::renameat2(AT_FDCWD, first_.c_str(), AT_FDCWD, second_.c_str(), RENAME_EXCHANGE);
    }
  }

  std::string first_;
  std::string second_;
  std::atomic<bool> stop_{false};
  std::thread thread_;  // last: starts once the names are set
};

// Selects files or folders as the targets for one pass of the race.
struct ExchangeRaceCase {
  std::string name;
  bool folders;  // the targets are folders (each holding a file), removed recursively
};

// "d" (a folder of v0..v199) is exchanged with "L" (a link to an outside
// folder of the same names) while each vN is deleted through "d": whatever
// each delete reports, nothing outside is ever removed.
TEST_F(FileDeleteTest, FolderExchangedWithALinkOutsideNeverLosesAnOutsideEntry) {
  constexpr int kNames = 200;
  const std::vector<ExchangeRaceCase> cases = {{"files", false}, {"folders", true}};
  for (const ExchangeRaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(root + "/d");
    std::filesystem::remove_all(root + "/L");
    // far-files and far-folders lie beside ws in the TempTree, outside the root.
    const std::string far = tree.dir("far-" + c.name);
    for (int i = 0; i < kNames; ++i) {
      const std::string name = "v" + std::to_string(i);
      if (c.folders) {
        tree.file("ws/d/" + name + "/f");
        // Outer folders are empty while inner ones hold f, so each vN exists on both sides of the
        // exchange.
        tree.dir("far-" + c.name + "/" + name);
      } else {
        tree.file("ws/d/" + name);
        tree.file("far-" + c.name + "/" + name, "outer");
      }
    }
    tree.link("ws/L", far);
    {
      // The braces end the exchanger's scope, joining its thread before the outer folder is
      // counted.
      const NameExchanger exchanger(root + "/d", root + "/L");
      // Results are discarded: each delete may succeed or fail depending on the race; only the
      // count of outer entries is checked.
      for (int i = 0; i < kNames; ++i) (void)run("d/v" + std::to_string(i), c.folders);
    }
    // All 200 outer entries must remain.
    EXPECT_EQ(snapshot(far).size(), static_cast<std::size_t>(kNames));
  }
}

TEST_F(FileDeleteTest, ResultJson) {
  // The expected text puts deleted before path, the order the serialized object uses.
  EXPECT_EQ(to_json(DeleteResult{"src/a.txt", true}).dump(),
            R"({"deleted":true,"path":"src/a.txt"})");
}

// An empty relative means the path is not under root.
struct RelativeCase {
  std::string root;
  std::string path;
  std::optional<std::string> relative;
};

// Root and path are matched by component: ws2 and WS do not match ws, the root itself gives ".",
// repeated and trailing slashes are dropped, a byte that is not UTF-8 becomes U+FFFD, and relative
// paths or ones holding "." or ".." components give no result.
TEST(RelativeDisplayTest, StripsTheRootComponentWise) {
  const std::vector<RelativeCase> cases = {
      {"/w/ws", "/w/ws", "."},
      {"/w/ws", "/w/ws/a/b.txt", "a/b.txt"},
      {"/w/ws", "/w/ws//a/", "a"},
      {"/w/ws/", "/w/ws/a", "a"},
      {"/", "/x/y", "x/y"},
      {"/w/ws", "/w/ws/a\xff", "a\xEF\xBF\xBD"},
      {"/w/ws", "/w/ws2/a", std::nullopt},
      {"/w/ws", "/w/WS/a", std::nullopt},
      {"/w/ws", "/w", std::nullopt},
      {"/w/ws", "w/ws/a", std::nullopt},
      {"/w/ws", "/w/ws/a/../b", std::nullopt},
      {"/w/ws", "/w/ws/./a", std::nullopt},
  };
  for (const RelativeCase& c : cases) {
    SCOPED_TRACE(c.root + " " + c.path);
    EXPECT_EQ(relative_display(c.root, c.path), c.relative);
  }
}

// Empty names, backslashes and embedded NULs are protected; a leading "." component is skipped;
// .git, .ssh and .orvex components match without regard to case in any position; a last component
// ending in .pem or .key, or named id_rsa or id_rsa.pub, is protected, while .env files and near
// misses are not.
TEST(ProtectedDeleteEntryTest, NamesADeleteMustKeep) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"", true},
      {"a\\b", true},
      {std::string("a\0b", 3), true},
      {".", false},
      {"./", false},
      {"src/.git/x", true},
      {".GIT", true},
      {"a/.Ssh", true},
      {"./.orvex/", true},
      {".git.bak", false},
      {".env", false},
      {"app/.env.local", false},
      {"a/x.pem", true},
      {".pem", true},
      {"pem", false},
      {"a.key/b.txt", false},
      {"key.txt", false},
      {"id_rsa", true},
      {"id_rs", false},
      {"ssh/ID_RSA.PUB", true},
      {"deploy.\u212Aey", true},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(is_protected_delete_entry(text), expected);
  }
}

}  // namespace
}  // namespace orvex::runtime
