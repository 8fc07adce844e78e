/*
 * Tests write_file, which replaces a workspace file by writing a temporary file beside it and
 * renaming that over the target, and TempFile, which draws and creates that temporary file. Each
 * test builds a fresh TempTree, calls write_file through write_in with a WriteCall's options, then
 * checks the WriteResult or the exact error, the file's content and mode, and that temp_names
 * finds no temporary file left behind. Cancellation and race tests pass a JobStopHook that the
 * write calls at each named JobStop, so the hook can set the cancel flag or change the tree at
 * exactly that step. Cases that need another user or a killed writer fork a child and judge it by
 * its exit status.
 */
#include "commands/files/atomic_write.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "file_job_test_support.hpp"
#include "commands/files/file_read.hpp"
#include "commands/files/temp_file.hpp"
#include "text/sha256.hpp"
#include "workspace_test_support.hpp"

namespace orvex::runtime {
namespace {

using testing::expect_error;
using testing::read_text;
using testing::TempTree;
using testing::temp_names;

// Defaults for write_in: content "new", no folder creation, overwrite allowed and no digest check.
// Tests override single fields with designated initialisers and keep the rest.
struct WriteCall {
  std::string content = "new";
  bool create_dirs = false;
  bool overwrite = true;
  std::optional<std::string> expected = std::nullopt;
};

// Passes both the absolute path from tree.path and the relative name, which results and messages
// report, so the expected errors begin with the relative name, e.g. "f.txt".
protocol::Result<WriteResult> write_in(const TempTree& tree, const std::string& relative,
                             const WriteCall& call = {}, const JobCancelFlag& cancel = {},
                             const JobStopHook& hook = {}) {
  return write_file(tree.path(relative), relative, tree.base(), call.content, call.create_dirs,
                    call.overwrite, call.expected, cancel, hook);
}

// Returns the sha256 that read_file reports, so tests compare against the digest a client would
// get from a read. A failed read throws and aborts the test rather than returning a digest that
// would then be passed on as expected.
std::string read_digest(const TempTree& tree, const std::string& relative) {
  auto read = read_file(tree.path(relative), relative, tree.base(), FileEncoding::Base64, 1);
  if (!read) throw std::runtime_error(read.error().message);
  return read->sha256;
}

// Runs once with content and once empty. The mode must be 0666 masked by the umask, e.g. umask 022
// gives 0644, and created is true because no file existed before.
TEST(AtomicWriteTest, NewFileIsCreatedWithTheUmaskModeAndNoTemporaryFileLeft) {
  for (const std::string& content : {std::string("hello"), std::string()}) {
    SCOPED_TRACE(content.size());
    TempTree tree;
    const auto written = write_in(tree, "f.txt", {.content = content});
    ASSERT_TRUE(written.has_value()) << written.error().message;
    EXPECT_EQ(*written, (WriteResult{"f.txt", content.size(), text::sha256_hex(content), true}));
    EXPECT_EQ(read_text(tree.path("f.txt")), content);
    EXPECT_EQ(testing::mode_bits(tree.path("f.txt")), 0666 & ~testing::current_umask());
    EXPECT_TRUE(temp_names(tree.base()).empty());
  }
}

TEST(AtomicWriteTest, ReplacedFileKeepsItsPermissionBits) {
  struct Case {
    mode_t before;
    mode_t after;
  };
  // Set-id bits are not carried over to content the job wrote.
  const std::vector<Case> cases = {{0751, 0751}, {0600, 0600}, {04755, 0755}, {02775, 0775}};
  // Ordinary permission bits carry over unchanged; 04755 becomes 0755 by losing only set-user-id,
  // and 02775 becomes 0775 by losing only set-group-id.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    TempTree tree;
    tree.file("f.txt", "old");
    // The mode is set after the file exists, so it is the mode of the file being replaced and not
    // the one it was created with.
    ASSERT_EQ(::chmod(tree.path("f.txt").c_str(), c.before), 0);
    const auto written = write_in(tree, "f.txt");
    ASSERT_TRUE(written.has_value()) << written.error().message;
    // created is false because the target already existed.
    EXPECT_FALSE(written->created);
    EXPECT_EQ(read_text(tree.path("f.txt")), "new");
    EXPECT_EQ(testing::mode_bits(tree.path("f.txt")), c.after);
  }
}

// Each case would have replaced f.txt; a refusal must leave the old content and no temporary file.
TEST(AtomicWriteTest, PreconditionsRefuseBeforeAnythingIsWritten) {
  struct Case {
    std::string name;
    WriteCall call;
    protocol::ErrorCode code;
    std::string message;
    protocol::Json details;
  };
  // old_digest matches the file's current content; other_digest is the digest of different content
  // and so cannot match.
  const std::string old_digest = text::sha256_hex("old");
  const std::string other_digest = text::sha256_hex("other");
  // In the third case the digest matches but overwrite is false, and AlreadyExists still wins, so
  // a matching digest does not lift the overwrite check.
  const std::vector<Case> cases = {
      {"overwrite false", {.overwrite = false}, protocol::ErrorCode::AlreadyExists,
       "f.txt zaten var (overwrite: false)", protocol::Json{{"path", "f.txt"}}},
      {"digest differs", {.expected = other_digest}, protocol::ErrorCode::Conflict,
       "f.txt: expected_sha256 uyuşmuyor", protocol::Json{{"path", "f.txt"}, {"reason", "sha256_mismatch"}}},
      {"digest matches, overwrite false", {.overwrite = false, .expected = old_digest},
       protocol::ErrorCode::AlreadyExists, "f.txt zaten var (overwrite: false)", protocol::Json{{"path", "f.txt"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    tree.file("f.txt", "old");
    expect_error(write_in(tree, "f.txt", c.call), c.code, c.message, c.details);
    EXPECT_EQ(read_text(tree.path("f.txt")), "old");
    EXPECT_TRUE(temp_names(tree.base()).empty());
  }
}

// A digest taken by a read is accepted as the expected value, so the write compares digests in the
// same form a read reports them.
TEST(AtomicWriteTest, ExpectedDigestFromAReadAllowsTheWrite) {
  TempTree tree;
  tree.file("f.txt", "old");
  const auto written = write_in(tree, "f.txt", {.expected = read_digest(tree, "f.txt")});
  ASSERT_TRUE(written.has_value()) << written.error().message;
  EXPECT_EQ(read_text(tree.path("f.txt")), "new");
}

// The digest check comes before any folder is made: a missing file given an expected digest is a
// Conflict with reason missing, and "a" is never created even with create_dirs.
TEST(AtomicWriteTest, ExpectedDigestOfAMissingFileConflictsAndMakesNoFolders) {
  TempTree tree;
  expect_error(write_in(tree, "a/b/c.txt", {.create_dirs = true, .expected = text::sha256_hex("x")}),
               protocol::ErrorCode::Conflict, "a/b/c.txt: dosya yok ama expected_sha256 verildi",
               protocol::Json{{"path", "a/b/c.txt"}, {"reason", "missing"}});
  EXPECT_FALSE(std::filesystem::exists(tree.path("a")));
}

// Without create_dirs a missing parent is NotFound with reason missing_parent and nothing is made;
// with create_dirs both a and a/b are made and the file counts as created.
TEST(AtomicWriteTest, MissingParentFoldersAreMadeOnlyWithCreateDirs) {
  TempTree tree;
  tree.file("plain", "x");
  expect_error(write_in(tree, "a/b/c.txt"), protocol::ErrorCode::NotFound,
               "a/b/c.txt: üst dizin yok (create_dirs: false)",
               protocol::Json{{"path", "a/b/c.txt"}, {"reason", "missing_parent"}});
  EXPECT_FALSE(std::filesystem::exists(tree.path("a")));

  const auto written = write_in(tree, "a/b/c.txt", {.create_dirs = true});
  ASSERT_TRUE(written.has_value()) << written.error().message;
  EXPECT_TRUE(written->created);
  EXPECT_EQ(read_text(tree.path("a/b/c.txt")), "new");

  // A file where a folder is needed cannot be made into one.
  const auto blocked = write_in(tree, "plain/x.txt", {.create_dirs = true});
  // Making a folder where the regular file plain stands fails as a retryable IoError, not as a
  // request error.
  ASSERT_FALSE(blocked.has_value());
  EXPECT_EQ(blocked.error().code, protocol::ErrorCode::IoError);
  EXPECT_TRUE(blocked.error().retryable);
}

// A folder at the target gives InvalidRequest with reason is_directory although overwrite false
// and a digest are also given, so the type check runs before both.
TEST(AtomicWriteTest, FolderTargetFailsBeforeDigestOverwriteAndParentChecks) {
  TempTree tree;
  tree.dir("sub");
  expect_error(write_in(tree, "sub", {.overwrite = false, .expected = text::sha256_hex("x")}),
               protocol::ErrorCode::InvalidRequest, "sub bir dizin; dosya bekleniyordu",
               protocol::Json{{"path", "sub"}, {"reason", "is_directory"}});
}

// Opening a FIFO for writing can block until a reader appears, so each call runs under
// run_without_blocking with the FIFO's path. Both special files are refused as not regular, and
// the FIFO is still a FIFO afterwards.
TEST(AtomicWriteTest, SpecialFilesAreRefusedWithoutBlocking) {
  TempTree tree;
  tree.fifo("pipe");
  testing::socket_file(tree.path("sock"));
  for (const std::string name : {"pipe", "sock"}) {
    SCOPED_TRACE(name);
    const auto written =
        testing::run_without_blocking(tree.path("pipe"), [&] { return write_in(tree, name); });
    expect_error(written, protocol::ErrorCode::InvalidRequest, name + " normal bir dosya değil",
                 protocol::Json{{"path", name}, {"reason", "not_a_regular_file"}});
  }
  EXPECT_TRUE(std::filesystem::is_fifo(tree.path("pipe")));
}

// out links to a separate tree outside the workspace. create_dirs would need out/new, but the
// write stops with PathOutsideWorkspace and reason handle_escape, and the outside tree gains no
// folder.
TEST(AtomicWriteTest, NoFolderIsMadeBehindALinkThatLeadsOutside) {
  TempTree tree;
  TempTree outside;
  tree.link("out", outside.base());
  const auto written = write_in(tree, "out/new/x.txt", {.create_dirs = true});
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().code, protocol::ErrorCode::PathOutsideWorkspace);
  EXPECT_EQ(written.error().details, (protocol::Json{{"reason", "handle_escape"}}));
  EXPECT_FALSE(std::filesystem::exists(outside.path("new")));
}

// A final link: the expected digest is the one a read of the path reports;
// the link itself is what the write replaces.
TEST(AtomicWriteTest, LinkTargetIsComparedByTheDigestAReadReports) {
  TempTree tree;
  TempTree outside;
  tree.file("real.txt", "real");
  outside.file("secret.txt", "secret");
  tree.link("inner", "real.txt");
  tree.link("outer", outside.path("secret.txt"));
  tree.link("dangling", "nowhere.txt");

  const auto matched = write_in(tree, "inner", {.expected = read_digest(tree, "inner")});
  ASSERT_TRUE(matched.has_value()) << matched.error().message;
  EXPECT_FALSE(matched->created);
  // inner pointed at real.txt inside the tree; the write replaced the link itself with a regular
  // file, so real.txt keeps its content.
  EXPECT_FALSE(testing::is_link(tree.path("inner")));
  EXPECT_EQ(read_text(tree.path("inner")), "new");
  EXPECT_EQ(read_text(tree.path("real.txt")), "real");

  // For a link leading outside or to nothing, even the digest of the outside file's content
  // conflicts, and overwrite false still refuses, with the link left in place. A plain write then
  // replaces the link, and secret.txt is never changed.
  for (const std::string name : {"outer", "dangling"}) {
    SCOPED_TRACE(name);
    expect_error(write_in(tree, name, {.expected = text::sha256_hex("secret")}), protocol::ErrorCode::Conflict,
                 name + ": expected_sha256 uyuşmuyor",
                 protocol::Json{{"path", name}, {"reason", "sha256_mismatch"}});
    expect_error(write_in(tree, name, {.overwrite = false}), protocol::ErrorCode::AlreadyExists,
                 name + " zaten var (overwrite: false)", protocol::Json{{"path", name}});
    EXPECT_TRUE(testing::is_link(tree.path(name)));

    const auto replaced = write_in(tree, name);
    ASSERT_TRUE(replaced.has_value()) << replaced.error().message;
    EXPECT_FALSE(replaced->created);
    EXPECT_FALSE(testing::is_link(tree.path(name)));
  }
  EXPECT_EQ(read_text(outside.path("secret.txt")), "secret");
}

// The hook sets the cancel flag at one stop per case. A flag set at WriteStart,
// WriteBeforeTempFile or WriteAfterFlush makes the write return cancelled_error with the old
// content intact; one set at WriteAfterLastCheck comes too late, and the write completes.
TEST(AtomicWriteTest, CancelFlagStopsTheJobUpToTheLastCheck) {
  struct Case {
    JobStop stop;
    bool cancelled;
  };
  const std::vector<Case> cases = {
      {JobStop::WriteStart, true},
      {JobStop::WriteBeforeTempFile, true},
      {JobStop::WriteAfterFlush, true},
      {JobStop::WriteAfterLastCheck, false},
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
    const auto written = write_in(tree, "f.txt", {}, cancel, hook);
    // When cancelled, the last stop seen is the one that set the flag, so no later stop is
    // reached; otherwise the write runs through to WriteAfterLastCheck.
    EXPECT_EQ(seen.back(), c.cancelled ? c.stop : JobStop::WriteAfterLastCheck);
    if (c.cancelled) {
      ASSERT_FALSE(written.has_value());
      EXPECT_EQ(written.error(), protocol::cancelled_error());
      EXPECT_EQ(read_text(tree.path("f.txt")), "old");
    } else {
      ASSERT_TRUE(written.has_value());
      EXPECT_EQ(read_text(tree.path("f.txt")), "new");
    }
    EXPECT_TRUE(temp_names(tree.base()).empty());
  }
}

// Cancelling at WriteBeforeTempFile comes after create_dirs has made a/b. Those folders stay; only
// the file is absent.
TEST(AtomicWriteTest, FoldersMadeBeforeACancellationStay) {
  TempTree tree;
  const JobCancelFlag cancel;
  const auto hook = [&](JobStop at) {
    if (at == JobStop::WriteBeforeTempFile) cancel.set();
  };
  const auto written = write_in(tree, "a/b/c.txt", {.create_dirs = true}, cancel, hook);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().code, protocol::ErrorCode::Cancelled);
  EXPECT_TRUE(std::filesystem::is_directory(tree.path("a/b")));
  EXPECT_FALSE(std::filesystem::exists(tree.path("a/b/c.txt")));
}

TEST(AtomicWriteTest, FailedRenameLeavesTheTargetAndRemovesTheTemporaryFile) {
  TempTree tree;
  tree.file("f.txt", "old");
  // Just before the rename the target turns into a folder that is not empty.
  const auto hook = [&](JobStop at) {
    // Only the stop after the last check acts, so every earlier check still sees a plain file.
    if (at != JobStop::WriteAfterLastCheck) return;
    std::filesystem::remove(tree.path("f.txt"));
    tree.file("f.txt/keep", "kept");
  };
  const auto written = write_in(tree, "f.txt", {}, {}, hook);
  // rename cannot replace a non-empty folder with a file. The write fails as a retryable IoError
  // whose message starts with the relative path, the folder's content survives, and the temporary
  // file is still removed.
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().code, protocol::ErrorCode::IoError);
  EXPECT_TRUE(written.error().retryable);
  EXPECT_TRUE(written.error().message.starts_with("f.txt: "));
  EXPECT_EQ(read_text(tree.path("f.txt/keep")), "kept");
  EXPECT_TRUE(temp_names(tree.base()).empty());
}

// mode is applied to f.txt before the write; refused selects outcome 1 as the expected result,
// otherwise 0.
struct ReadOnlyCase {
  mode_t mode;
  bool as_nobody;  // written by a child that dropped to uid and gid 65534
  bool refused;
};

// 0 when the write succeeded, 1 when it was refused as a write in place
// would be, 2 for any other outcome.
int write_outcome(const TempTree& tree, const std::string& relative) {
  const auto written = write_in(tree, relative);
  if (written) return 0;
  // The refusal must equal this exact error: PermissionDenied, the EACCES text after the relative
  // path, not retryable, and details with kind and path.
  const protocol::RuntimeError refused{protocol::ErrorCode::PermissionDenied, relative + ": " + protocol::os_error_text(EACCES),
                             false, protocol::Json{{"kind", "PermissionDenied"}, {"path", relative}}};
  return written.error() == refused ? 1 : 2;
}

// Forks so that only the child drops to 65534. setgid comes first because once setuid has dropped
// root the process can no longer change its group. Exit 3 means the drop failed, 4 that the child
// could not be waited for or did not exit normally, and otherwise it is the child's write_outcome
// code.
int write_outcome_as_nobody(const TempTree& tree, const std::string& relative) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    ::_exit(write_outcome(tree, relative));
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return 4;
  return WEXITSTATUS(status);
}

// The rename needs only the folder's permission; a file the user could not
// write in place is refused all the same (a clear owner write bit refuses
// even root) and stays as it was, with no temporary file left.
TEST(AtomicWriteTest, FileTheUserCouldNotWriteIsPermissionDenied) {
  // As the owner, 0444 and 0555 lack the owner write bit and are refused, while 0644 and 0200 have
  // it and succeed (0200 without read). As 65534, 0644 gives others no write and is refused, and
  // 0666 does and succeeds.
  const std::vector<ReadOnlyCase> cases = {
      {0444, false, true}, {0555, false, true}, {0644, false, false}, {0200, false, false},
      {0644, true, true},  {0666, true, false},
  };
  for (const ReadOnlyCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + (c.as_nobody ? " as nobody" : ""));
    if (c.as_nobody && ::geteuid() != 0) continue;  // needs root to drop to another user
    TempTree tree;
    // The folder is writable by all, so the 65534 child can create and rename the temporary file
    // there, and only the file's own mode decides the outcome.
    ASSERT_EQ(::chmod(tree.base().c_str(), 0777), 0);
    tree.file("f.txt", "old");
    ASSERT_EQ(::chmod(tree.path("f.txt").c_str(), c.mode), 0);
    const int outcome = c.as_nobody ? write_outcome_as_nobody(tree, "f.txt") : write_outcome(tree, "f.txt");
    EXPECT_EQ(outcome, c.refused ? 1 : 0);
    EXPECT_EQ(read_text(tree.path("f.txt")), c.refused ? "old" : "new");
    EXPECT_TRUE(temp_names(tree.base()).empty());
  }
}

// Keys come out sorted by bytes (bytes_written, created, path, sha256), not in field order.
TEST(AtomicWriteTest, JsonKeysInBytewiseOrder) {
  const WriteResult result{"a.txt", 3, text::sha256_hex("abc"), true};
  EXPECT_EQ(result.to_json().dump(), R"({"bytes_written":3,"created":true,"path":"a.txt","sha256":")" +
                                         text::sha256_hex("abc") + R"("})");
}

// The name generator is a lambda, so the test chooses each drawn name. The first draw collides
// with an existing leftover and is drawn again; the second is used.
TEST(TempFileTest, TakenNamesAreDrawnAgainUpToTheLimit) {
  TempTree tree;
  const std::string taken = ".orvex-write-AAAAAAAAAAAA.tmp";
  const std::string free = ".orvex-write-BBBBBBBBBBBB.tmp";
  tree.file(taken, "leftover");
  // Descriptor of the folder the temporary file is made in. create also takes that folder's name
  // relative to the workspace, which prefixes display_path, and the target's display path.
  const platform::UniqueFd folder(::open(tree.base().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));

  std::vector<std::string> names = {taken, free};
  std::size_t next = 0;
  {
    auto temp = TempFile::create(folder.get(), "src", "src/f.txt", std::nullopt,
                                 [&] { return names[next++]; });
    ASSERT_TRUE(temp.has_value()) << temp.error().message;
    EXPECT_EQ(temp->name(), free);
    EXPECT_EQ(temp->display_path(), "src/" + free);
    EXPECT_EQ(read_text(tree.path(taken)), "leftover");
  }
  EXPECT_FALSE(std::filesystem::exists(tree.path(free)));  // removed when dropped

  // A generator that always returns the taken name is drawn exactly kTempNameAttempts times, then
  // create gives up with IoError and details of kind AlreadyExists.
  std::size_t drawn = 0;
  const auto exhausted = TempFile::create(folder.get(), ".", "f.txt", std::nullopt, [&] {
    ++drawn;
    return taken;
  });
  ASSERT_FALSE(exhausted.has_value());
  EXPECT_EQ(drawn, kTempNameAttempts);
  EXPECT_EQ(exhausted.error().code, protocol::ErrorCode::IoError);
  EXPECT_EQ(exhausted.error().message, "f.txt: too many temporary files exist at path .");
  EXPECT_EQ(exhausted.error().details, (protocol::Json{{"kind", "AlreadyExists"}, {"path", "f.txt"}}));
}

// Messages name the temporary file relative to the workspace, never by its
// absolute path.
TEST(TempFileTest, FailuresNameTheFileRelativeToTheWorkspace) {
  // A drawn name inside a missing subfolder makes creation fail with ENOENT. The message shows the
  // target's relative path and the temporary path under src, with no absolute part.
  TempTree tree;
  const platform::UniqueFd folder(::open(tree.base().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const auto failed = TempFile::create(folder.get(), "src", "src/f.txt", std::nullopt,
                                       [] { return std::string("missing/x"); });
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message,
            "src/f.txt: " + protocol::os_error_text(ENOENT) + " at path src/missing/x");

}

// A hundred random names all pass is_write_temp_name, and two draws differ. Each rejected name
// departs from the twelve-character form above in one way: eleven or thirteen characters, a dash,
// another suffix, no leading dot, or a different frame altogether.
TEST(TempFileTest, RandomNamesHaveTheRecognisedFrame) {
  for (int i = 0; i < 100; ++i) {
    const std::string name = random_temp_name();
    EXPECT_TRUE(is_write_temp_name(name)) << name;
  }
  EXPECT_NE(random_temp_name(), random_temp_name());
  for (const char* other : {".orvex-write-AAAAAAAAAAA.tmp", ".orvex-write-AAAAAAAAAAAAA.tmp",
                            ".orvex-write-AAAAAA-AAAAA.tmp", ".orvex-write-AAAAAAAAAAAA.tmq",
                            "orvex-write-AAAAAAAAAAAA.tmp", ".tmpAAAAAA", "f.txt"}) {
    EXPECT_FALSE(is_write_temp_name(other)) << other;
  }
}

// A writer killed after its temporary file is written and flushed leaves the
// old file whole; the leftover temporary file does not stop the next write.
TEST(AtomicWriteCrashTest, KilledWriterLeavesTheOldFileWhole) {
  TempTree tree;
  tree.file("f.txt", "old content");
  // The child sends one byte over this pipe at WriteAfterFlush and then pauses, so the parent can
  // kill it at exactly that step.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    const auto hook = [&](JobStop at) {
      if (at != JobStop::WriteAfterFlush) return;
      const char byte = 1;
      // Exits with 2 if the byte cannot be sent, so the parent never sees it and the reached check
      // fails.
      if (::write(ready[1], &byte, 1) != 1) ::_exit(2);
      ::pause();
    };
    write_in(tree, "f.txt", {.content = "new content, longer than the old"}, {}, hook);
    ::_exit(3);
  }
  ::close(ready[1]);
  pollfd wait{ready[0], POLLIN, 0};
  char byte = 0;
  // Waits up to 30 seconds for the byte. The child is killed either way, so it never outlives the
  // test.
  const bool reached = ::poll(&wait, 1, 30'000) == 1 && ::read(ready[0], &byte, 1) == 1;
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(ready[0]);
  ASSERT_TRUE(reached) << "the child never reached the point after the flush";
  ASSERT_TRUE(WIFSIGNALED(status));

  // The rename never happened, so the old content stands, and exactly one temporary file holds the
  // flushed new content.
  EXPECT_EQ(read_text(tree.path("f.txt")), "old content");
  const auto leftovers = temp_names(tree.base());
  ASSERT_EQ(leftovers.size(), 1U);
  EXPECT_EQ(read_text(tree.path(leftovers[0])), "new content, longer than the old");

  // The leftover keeps its random name, so a fresh write draws another name and succeeds.
  const auto again = write_in(tree, "f.txt", {.content = "second"});
  ASSERT_TRUE(again.has_value()) << again.error().message;
  EXPECT_EQ(read_text(tree.path("f.txt")), "second");
}

}  // namespace
}  // namespace orvex::runtime
