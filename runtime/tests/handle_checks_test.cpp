/*
 * Tests is_under_root, open_error, open_checked and check_handle_path against a real temporary
 * tree with links, FIFOs, a pipe and a race. A path counts as under the root only by its exact
 * bytes, and each errno maps to an error code, a retryable flag and a kind. Opens inside the
 * workspace return a handle whose final path and kernel-reported type the helpers confirm, using
 * fstat, the O_PATH flag, pread and a directory listing. Opens that land outside, or fail
 * outright, return the matching error and leave no descriptor open. A FIFO open must not block,
 * and a thread swapping a folder for an outside link must never produce an outside handle.
 */
#include "workspace/handle_checks.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "workspace/resolve_path.hpp"
#include "workspace_test_support.hpp"

namespace orvex::runtime {
namespace {

using testing::TempTree;

// The cases show the rule: the path must equal the root or continue with '/' right after it. So
// "/a/ws2" fails on the '2', "/a/WS/x" fails because bytes are compared without case folding, and
// a backslash is no separator. Relative paths, kernel labels such as "pipe:[42]" and a "
// (deleted)" suffix all fail. Root "/" admits "/x", and an empty root admits nothing.
TEST(IsUnderRootTest, ExactBytesWithSlashAsTheOnlySeparator) {
  struct Case {
    std::string root;
    std::string path;
    bool under;
  };
  const std::vector<Case> cases = {
      {"/a/ws", "/a/ws", true},
      {"/a/ws", "/a/ws/x", true},
      {"/a/ws", "/a/ws/", true},
      {"/a/ws", "/a/ws2/x", false},
      {"/a/ws", "/a/ws2", false},
      {"/a/ws", "/a/WS/x", false},
      {"/a/ws", "/a/Ws", false},
      {"/a/ws", "/a/w", false},
      {"/a/ws", "/a", false},
      {"/a/ws", "a/ws/x", false},
      {"/a/ws", "/a/ws\\x", false},
      {"/a/ws", "/a/ws (deleted)", false},
      {"/a/ws", "pipe:[42]", false},
      {"/", "/x", true},
      {"", "/x", false},
  };
  for (const Case& c : cases) {
    // One loop covers every case, so the trace names the pair behind each failure.
    SCOPED_TRACE(c.root + " " + c.path);
    EXPECT_EQ(is_under_root(c.root, c.path), c.under);
  }
}

// ENOENT maps to NotFound, and EACCES and EPERM map to PermissionDenied; these are not retryable.
// The other errnos shown give a retryable IoError. The details always carry the errno's kind name
// and the relative path, which also prefixes the message.
TEST(OpenErrorTest, CodeFollowsTheKindOfTheError) {
  struct Case {
    int error_number;
    protocol::ErrorCode code;
    bool retryable;
    std::string kind;
  };
  const std::vector<Case> cases = {
      {ENOENT, protocol::ErrorCode::NotFound, false, "NotFound"},
      {EACCES, protocol::ErrorCode::PermissionDenied, false, "PermissionDenied"},
      {EPERM, protocol::ErrorCode::PermissionDenied, false, "PermissionDenied"},
      {ENOTDIR, protocol::ErrorCode::IoError, true, "NotADirectory"},
      {ELOOP, protocol::ErrorCode::IoError, true, "FilesystemLoop"},
      {EBUSY, protocol::ErrorCode::IoError, true, "ResourceBusy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const protocol::RuntimeError error = open_error("src/a.txt", c.error_number);
    EXPECT_EQ(error.code, c.code);
    EXPECT_EQ(error.retryable, c.retryable);
    EXPECT_EQ(error.message, "src/a.txt: " + protocol::os_error_text(c.error_number));
    EXPECT_EQ(error.details, (protocol::Json{{"kind", c.kind}, {"path", "src/a.txt"}}));
  }
}

// Counts the entries of /proc/self/fd, so the difference between two calls shows descriptors left
// open in between.
std::size_t open_descriptor_count() {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                                std::filesystem::directory_iterator{}));
}

// Keeps only the S_IFMT bits, so the result compares directly with S_IFREG, S_IFDIR, S_IFLNK or
// S_IFIFO.
int file_type(int fd) {
  struct stat info {};
  EXPECT_EQ(::fstat(fd, &info), 0);
  return info.st_mode & S_IFMT;
}

// The tests expect O_PATH exactly for links opened without following and for FIFOs; other handles
// must carry real access.
bool is_o_path(int fd) { return (::fcntl(fd, F_GETFL) & O_PATH) != 0; }

// pread at offset 0 leaves the handle's file offset untouched, and a failed read gives an empty
// string rather than a negative size.
std::string read_all(int fd) {
  std::string text(64, '\0');
  const ssize_t got = ::pread(fd, text.data(), text.size(), 0);
  text.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
  return text;
}

// fdopendir takes over the descriptor it is given, so it gets a dup; closedir then closes only the
// copy and the caller's handle stays open.
std::vector<std::string> list_names(int fd) {
  std::vector<std::string> names;
  DIR* dir = ::fdopendir(::dup(fd));
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

// "ws" is the workspace root, with "outside" and "ws2" beside it. The links in ws leave it
// (file_out, dir_out, sibling, proc_root), stay inside (dir_in), point to themselves (loop) or
// dangle (broken).
class HandleChecksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = tree.dir("ws");
    outside = tree.dir("outside");
    tree.file("outside/secret.txt", "outer");
    tree.file("ws/a.txt", "inner");
    tree.file("ws/dir/only.txt");
    tree.link("ws/file_out", outside + "/secret.txt");
    tree.link("ws/dir_out", outside);
    tree.link("ws/dir_in", "dir");
    tree.link("ws/loop", "loop");
    tree.link("ws/broken", "missing");
    // /proc/self/root resolves to "/", so this escape goes through a kernel link rather than a
    // written path.
    tree.link("ws/proc_root", "/proc/self/root");
    tree.dir("ws2");
    tree.file("ws2/a.txt");
    // ws2 shares the text "ws" at the start of the root's last component, yet its file must still
    // count as outside.
    tree.link("ws/sibling", tree.path("ws2/a.txt"));
  }

  TempTree tree;
  std::string root;
  std::string outside;
};

// final_path is what check_handle_path must report for the handle; content is compared only for
// regular files.
struct OpenedCase {
  std::string name;  // below the base folder
  OpenMode mode;
  std::string final_path;  // below the base folder
  int type;
  std::string content;  // a regular file's content, read through the handle
};

TEST_F(HandleChecksTest, HandlesInsideTheWorkspaceAreReturned) {
  const std::vector<OpenedCase> cases = {
      {"ws/a.txt", OpenMode::FileFollow, "ws/a.txt", S_IFREG, "inner"},
      {"ws/a.txt", OpenMode::FileNoFollow, "ws/a.txt", S_IFREG, "inner"},
      {"ws/dir", OpenMode::Folder, "ws/dir", S_IFDIR, ""},
      {"ws/dir_in", OpenMode::Folder, "ws/dir", S_IFDIR, ""},
      {"ws", OpenMode::Folder, "ws", S_IFDIR, ""},
      // Not following: the link itself is opened, inside the workspace.
      {"ws/file_out", OpenMode::FileNoFollow, "ws/file_out", S_IFLNK, ""},
      {"ws/dir_out", OpenMode::FileNoFollow, "ws/dir_out", S_IFLNK, ""},
      {"ws/loop", OpenMode::FileNoFollow, "ws/loop", S_IFLNK, ""},
      {"ws/broken", OpenMode::FileNoFollow, "ws/broken", S_IFLNK, ""},
  };
  for (const OpenedCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The absolute path is what gets opened, while c.name is the relative name that error messages
    // and details carry.
    const auto fd = open_checked(root, tree.path(c.name), c.name, c.mode);
    ASSERT_TRUE(fd.has_value()) << fd.error().message;
    EXPECT_EQ(check_handle_path(root, fd->get()), tree.path(c.final_path));
    EXPECT_EQ(file_type(fd->get()), c.type);
    if (c.type == S_IFREG) {
      EXPECT_EQ(read_all(fd->get()), c.content);
    }
    if (c.type == S_IFDIR) {
      EXPECT_FALSE(list_names(fd->get()).empty());
    }
    EXPECT_EQ(is_o_path(fd->get()), c.type == S_IFLNK);
  }
}

struct RefusedCase {
  std::string name;
  OpenMode mode;
  protocol::ErrorCode code;
  bool retryable;
  std::string message;
  protocol::Json details;
};

// Two failure kinds appear. An open that succeeds but whose handle lands outside gives
// PathOutsideWorkspace, with the target's real path in the message and only a reason in the
// details. An open that fails returns the errno mapping from open_error.
TEST_F(HandleChecksTest, RefusedOpensGiveTheirErrorAndLeakNoDescriptor) {
  const auto escape = [](const std::string& path) {
    return "açık tutamak workspace dışına düştü: " + path;
  };
  const protocol::Json escape_details = {{"reason", "handle_escape"}};
  const auto open_failure = [](const std::string& name, int error_number) {
    return name + ": " + protocol::os_error_text(error_number);
  };
  // Following file_out, dir_out, sibling or proc_root escapes after the open. Missing and dangling
  // names fail with ENOENT, a file used as a folder fails with ENOTDIR, and the self-link fails
  // with ELOOP.
  const std::vector<RefusedCase> cases = {
      {"ws/file_out", OpenMode::FileFollow, protocol::ErrorCode::PathOutsideWorkspace, false,
       escape(outside + "/secret.txt"), escape_details},
      {"ws/dir_out", OpenMode::Folder, protocol::ErrorCode::PathOutsideWorkspace, false, escape(outside),
       escape_details},
      {"ws/sibling", OpenMode::FileFollow, protocol::ErrorCode::PathOutsideWorkspace, false,
       escape(tree.path("ws2/a.txt")), escape_details},
      {"ws/proc_root", OpenMode::Folder, protocol::ErrorCode::PathOutsideWorkspace, false, escape("/"),
       escape_details},
      {"ws/missing.txt", OpenMode::FileFollow, protocol::ErrorCode::NotFound, false,
       open_failure("ws/missing.txt", ENOENT), {{"kind", "NotFound"}, {"path", "ws/missing.txt"}}},
      {"ws/broken", OpenMode::FileFollow, protocol::ErrorCode::NotFound, false,
       open_failure("ws/broken", ENOENT), {{"kind", "NotFound"}, {"path", "ws/broken"}}},
      {"ws/a.txt/x", OpenMode::FileFollow, protocol::ErrorCode::IoError, true,
       open_failure("ws/a.txt/x", ENOTDIR), {{"kind", "NotADirectory"}, {"path", "ws/a.txt/x"}}},
      {"ws/a.txt", OpenMode::Folder, protocol::ErrorCode::IoError, true, open_failure("ws/a.txt", ENOTDIR),
       {{"kind", "NotADirectory"}, {"path", "ws/a.txt"}}},
      {"ws/loop", OpenMode::FileFollow, protocol::ErrorCode::IoError, true, open_failure("ws/loop", ELOOP),
       {{"kind", "FilesystemLoop"}, {"path", "ws/loop"}}},
  };
  // The count is taken once before all cases, so any handle opened and then refused for escaping
  // must have been closed.
  const std::size_t before = open_descriptor_count();
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto fd = open_checked(root, tree.path(c.name), c.name, c.mode);
    ASSERT_FALSE(fd.has_value());
    EXPECT_EQ(fd.error().code, c.code);
    EXPECT_EQ(fd.error().retryable, c.retryable);
    EXPECT_EQ(fd.error().message, c.message);
    EXPECT_EQ(fd.error().details, c.details);
  }
  EXPECT_EQ(open_descriptor_count(), before);
}

// A pipe's final path is a kernel label, never under the root, so it is reported as an escape. A
// descriptor number that is not open cannot be resolved at all, which gives a retryable IoError of
// kind NotFound instead.
TEST_F(HandleChecksTest, FinalPathOfTheHandleIsCheckedWhateverItIs) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
  const platform::UniqueFd read_end(pipe_fds[0]);
  const platform::UniqueFd write_end(pipe_fds[1]);
  const auto pipe_path = check_handle_path(root, read_end.get());
  ASSERT_FALSE(pipe_path.has_value());
  EXPECT_EQ(pipe_path.error().code, protocol::ErrorCode::PathOutsideWorkspace);
  EXPECT_TRUE(pipe_path.error().message.starts_with("açık tutamak workspace dışına düştü: pipe:["));

  // The dup then close yields a descriptor number that is not open when check_handle_path runs.
  const int closed = ::dup(read_end.get());
  ::close(closed);
  const auto unavailable = check_handle_path(root, closed);
  ASSERT_FALSE(unavailable.has_value());
  EXPECT_EQ(unavailable.error().code, protocol::ErrorCode::IoError);
  EXPECT_TRUE(unavailable.error().retryable);
  EXPECT_EQ(unavailable.error().message, "açık tutamak yolu okunamadı: " + protocol::os_error_text(ENOENT));
  EXPECT_EQ(unavailable.error().details,
            (protocol::Json{{"kind", "NotFound"}, {"reason", "handle_path_unavailable"}}));
}

// Segments of 61 characters are appended to "ws" (2 characters) until the length reaches 1500,
// which takes 25 segments and 1527 characters before "/end.txt". The final path must come back
// whole, not cut at a small buffer.
TEST_F(HandleChecksTest, LongFinalPathIsReadWhole) {
  std::string relative = "ws";
  while (relative.size() < 1500) relative += "/" + std::string(60, 'd');
  const std::string file = tree.file(relative + "/end.txt", "deep");
  ASSERT_GT(file.size(), 1500u);
  const auto fd = open_checked(root, file, "deep", OpenMode::FileFollow);
  ASSERT_TRUE(fd.has_value()) << fd.error().message;
  EXPECT_EQ(check_handle_path(root, fd->get()), file);
  EXPECT_EQ(read_all(fd->get()), "deep");
}

// Runs open_checked on another thread; a FIFO opened for reading without a
// writer would block, so a stuck open is released and reported.
protocol::Result<platform::UniqueFd> open_fifo_guarded(const std::string& root, const std::string& fifo,
                                   OpenMode mode) {
  // Capturing by reference holds because every return path waits on get() first.
  auto opening = std::async(std::launch::async, [&] { return open_checked(root, fifo, "p", mode); });
  // After five seconds the open is taken as stuck.
  if (opening.wait_for(std::chrono::seconds(5)) == std::future_status::timeout) {
    ADD_FAILURE() << "open_checked blocked on a FIFO";
    // A read-write, non-blocking open supplies a writer, which releases an open waiting for one;
    // release closes only after get() has returned.
    const platform::UniqueFd release(::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    return opening.get();
  }
  return opening.get();
}

// In both modes the inner FIFO comes back as an O_PATH handle of type S_IFIFO without blocking. A
// link to an outside FIFO is still refused as a handle_escape.
TEST_F(HandleChecksTest, FifoIsNeverOpenedBlocking) {
  const std::string inner = tree.fifo("ws/pipe");
  tree.fifo("outside/pipe");
  tree.link("ws/pipe_out", outside + "/pipe");
  for (OpenMode mode : {OpenMode::FileFollow, OpenMode::FileNoFollow}) {
    const auto fd = open_fifo_guarded(root, inner, mode);
    ASSERT_TRUE(fd.has_value()) << fd.error().message;
    EXPECT_EQ(file_type(fd->get()), S_IFIFO);
    EXPECT_TRUE(is_o_path(fd->get()));
  }
  const auto escaped = open_fifo_guarded(root, tree.path("ws/pipe_out"), OpenMode::FileFollow);
  ASSERT_FALSE(escaped.has_value());
  EXPECT_EQ(escaped.error().details, (protocol::Json{{"reason", "handle_escape"}}));
}

// As an unprivileged user: a folder without search right refuses the open,
// a file without read right refuses the read access.
TEST_F(HandleChecksTest, PermissionDeniedAsUnprivilegedUser) {
  // Only root can switch to uid 65534, so the test is skipped otherwise.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch to uid 65534";
  tree.file("ws/closed/a.txt");
  ::chmod(tree.path("ws").c_str(), 0755);
  ::chmod(tree.base().c_str(), 0755);
  ::chmod(tree.path("ws/closed").c_str(), 0700);
  const std::string unreadable = tree.file("ws/unreadable.txt");
  ::chmod(unreadable.c_str(), 0000);
  const std::string closed = tree.path("ws/closed/a.txt");

  // The uid change happens in a forked child so the test process keeps its rights. The child's
  // exit status is the number of paths that were not denied, or 10 if it could not drop
  // privileges. _exit skips exit handlers and stdio flushing in the child.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
    int failures = 0;
    for (const std::string& path : {closed, unreadable}) {
      const auto fd = open_checked(root, path, "x", OpenMode::FileFollow);
      const bool denied = !fd && fd.error().code == protocol::ErrorCode::PermissionDenied &&
                          fd.error().details == protocol::Json({{"kind", "PermissionDenied"}, {"path", "x"}});
      failures += denied ? 0 : 1;
    }
    ::_exit(failures);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Device and inode identify a filesystem object whatever path reaches it.
struct Identity {
  dev_t device;
  ino_t inode;
  bool operator==(const Identity&) const = default;
};

Identity identity(int fd) {
  struct stat info {};
  ::fstat(fd, &info);
  return Identity{info.st_dev, info.st_ino};
}

Identity identity(const std::string& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return Identity{info.st_dev, info.st_ino};
}

// One more descriptor that passed the checks: it must be an inside object.
void expect_inside(const std::string& root, const platform::UniqueFd& fd,
                   const std::vector<Identity>& outside_objects, int& escapes) {
  // The kernel's path for the descriptor is checked by text, and the object's identity is checked
  // against the outside objects. Together they catch an outside object even when the text alone
  // looks inside.
  const std::string real =
      std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd.get())).string();
  const Identity id = identity(fd.get());
  const bool outside = !is_under_root(root, real) ||
                       std::find(outside_objects.begin(), outside_objects.end(), id) !=
                           outside_objects.end();
  if (outside) ++escapes;
}

// Another thread keeps swapping the folder "d" for a link to an outside
// folder; no descriptor handed out may ever point outside.
TEST_F(HandleChecksTest, SwappingAFolderForALinkNeverYieldsAnOutsideHandle) {
  tree.file("ws/d/f", "inner");
  tree.file("evil/f", "outer");
  tree.link("ws/evil_link", tree.path("evil"));
  // Identities are taken before the swapper starts, while "evil" and "evil/f" sit at their known
  // paths.
  const std::vector<Identity> outside_objects = {identity(tree.path("evil")),
                                                 identity(tree.path("evil/f"))};
  const std::string d = tree.path("ws/d");
  const std::string parked = tree.path("ws/d_parked");
  const std::string evil_link = tree.path("ws/evil_link");
  std::atomic<bool> stop{false};
  std::atomic<long> swaps{0};
  // Each cycle parks the real d, moves the link into d's place, moves it back, and restores d. So
  // ws/d is briefly a link to "evil" during every cycle.
  std::thread swapper([&] {
    while (!stop.load()) {
      ::rename(d.c_str(), parked.c_str());
      ::rename(evil_link.c_str(), d.c_str());
      ::rename(d.c_str(), evil_link.c_str());
      ::rename(parked.c_str(), d.c_str());
      swaps.fetch_add(1);
    }
  });
  // The stale path is built once, outside the loop, and is opened later while d may be swapped.
  const std::string stale = root + "/d/f";
  int escapes = 0;
  int rounds = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  // The loop stops after 4000 rounds or three seconds, whichever comes first.
  for (; rounds < 4000 && std::chrono::steady_clock::now() < until; ++rounds) {
    // A failed resolve or open is allowed during the race; only handles that were actually
    // returned are checked.
    if (auto file = resolve_path(root, "d/f", protocol::PermissionCategory::FsRead, false)) {
      if (auto fd = open_checked(root, file->absolute, "d/f", OpenMode::FileFollow)) {
        expect_inside(root, *fd, outside_objects, escapes);
      }
    }
    if (auto folder = resolve_path(root, "d", protocol::PermissionCategory::FsRead, false)) {
      if (auto fd = open_checked(root, folder->absolute, "d", OpenMode::Folder)) {
        expect_inside(root, *fd, outside_objects, escapes);
      }
    }
    // A path resolved earlier and used late, as a slow file tool would.
    if (auto fd = open_checked(root, stale, "d/f", OpenMode::FileFollow)) {
      expect_inside(root, *fd, outside_objects, escapes);
    }
  }
  stop.store(true);
  swapper.join();
  // Both counts must be positive, so a zero escape count means the race actually took place.
  EXPECT_GT(rounds, 0);
  EXPECT_GT(swaps.load(), 0);
  EXPECT_EQ(escapes, 0);
}

}  // namespace
}  // namespace orvex::runtime
