/*
 * Checks resolve_path against a real temporary tree: a workspace folder ws holding ordinary files,
 * protected names and symlinks that stay inside, leave it, dangle, loop or pass through /proc.
 * Each table row passes the root, the request text, a permission category and the runtime-dir
 * switch. It then compares either the accepted result's absolute path, display text, flags and
 * link state, or the refusal's code, exact message, details and retryable bit. SetUp builds the
 * whole tree before each test, so every row sees the same links.
 */
#include "workspace/resolve_path.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/unique_fd.hpp"
#include "workspace_test_support.hpp"

namespace orvex::runtime {
namespace {

using testing::TempTree;
constexpr protocol::PermissionCategory kRead = protocol::PermissionCategory::FsRead;
constexpr protocol::PermissionCategory kWrite = protocol::PermissionCategory::FsWrite;
constexpr protocol::PermissionCategory kDelete = protocol::PermissionCategory::FsDelete;

// Each flag constant sets one of PathFlags' four booleans by position, so a row compares the whole
// flag set with a single equality.
constexpr PathFlags kNone{};
constexpr PathFlags kGit{true, false, false, false};
constexpr PathFlags kEnv{false, true, false, false};
constexpr PathFlags kSecret{false, false, true, false};
constexpr PathFlags kRuntime{false, false, false, true};

// Workspace "ws" beside a folder "outside", with links of every kind.
class ResolvePathTest : public ::testing::Test {
 protected:
  // ws2 and WS sit beside ws, with names that extend it or differ from it only in case; the
  // refused table expects links to them to count as escapes, not as paths inside ws.
  void SetUp() override {
    root = tree.dir("ws");
    outside = tree.dir("outside");
    tree.file("outside/secret.txt");
    tree.dir("ws2");
    tree.dir("WS");
    tree.file("ws/src/main.cpp");
    tree.file("ws/.git/config");
    tree.file("ws/.orvex/policy.toml");
    tree.file("ws/keys/server.PEM");
    tree.file("ws/config/.env.local");
    // out_link reaches outside by an absolute target and rel_out by a relative one; file_out
    // reaches a file there and dangling_out a name that does not exist.
    tree.link("ws/out_link", outside);
    tree.link("ws/rel_out", "../outside");
    tree.link("ws/file_out", outside + "/secret.txt");
    tree.link("ws/dangling_out", outside + "/nothing");
    // cfg and the two links after it stay inside: cfg leads to .git, and abs_in and up_in lead to
    // src, the second by climbing out of ws and back in.
    tree.link("ws/cfg", ".git");
    tree.link("ws/abs_in", root + "/src");
    tree.link("ws/up_in", "../ws/src");
    // broken has no target and loop points at itself, so neither can be resolved.
    tree.link("ws/broken", "missing_target");
    tree.link("ws/loop", "loop");
    tree.link("ws/proc_root", "/proc/self/root");
    tree.link("ws/sibling", tree.path("ws2"));
    tree.link("ws/upper", tree.path("WS"));
    // The descriptor stays held by outside_fd while the cases run, since magic_fd names it by
    // number under /proc/self/fd.
    outside_fd.reset(::open(outside.c_str(), O_PATH | O_CLOEXEC));
    tree.link("ws/magic_fd", "/proc/self/fd/" + std::to_string(outside_fd.get()));
  }

  TempTree tree;
  std::string root;
  std::string outside;
  platform::UniqueFd outside_fd;
};

struct ResolvedCase {
  std::string text;
  protocol::PermissionCategory category;
  bool allow_runtime_dir;
  std::string absolute;  // below the root; "" for the root itself
  // display is the normalised request text, not the followed target: cfg/config displays as
  // cfg/config while absolute ends in .git/config.
  std::string display;
  PathFlags flags;
  // Expected true only where the final name is itself a link left unfollowed, as in the write and
  // delete rows.
  bool is_reparse_point;
};

// Rows show ./ and // dropped, and a/.. folding back to the root with display ".". Missing names
// on the way are accepted for every category, flags match without case as in .GIT and server.PEM,
// and .orvex is accepted when allow_runtime_dir is set.
const std::vector<ResolvedCase> kResolved = {
    {"src/main.cpp", kRead, false, "src/main.cpp", "src/main.cpp", kNone, false},
    {"./src//main.cpp/.", kRead, false, "src/main.cpp", "src/main.cpp", kNone, false},
    {"src/main.cpp", kWrite, false, "src/main.cpp", "src/main.cpp", kNone, false},
    {"src/main.cpp", kDelete, false, "src/main.cpp", "src/main.cpp", kNone, false},
    {"a/..", kRead, false, "", ".", kNone, false},
    {".", kRead, false, "", ".", kNone, false},
    {"src/new/deeper.txt", kRead, false, "src/new/deeper.txt", "src/new/deeper.txt", kNone, false},
    {"out/new/file.txt", kWrite, false, "out/new/file.txt", "out/new/file.txt", kNone, false},
    // A file on the way counts as a missing name.
    {"src/main.cpp/x", kRead, false, "src/main.cpp/x", "src/main.cpp/x", kNone, false},
    {".GIT/config", kRead, false, ".GIT/config", ".GIT/config", kGit, false},
    {".orvex/policy.toml", kRead, true, ".orvex/policy.toml", ".orvex/policy.toml", kRuntime, false},
    {".orvex/policy.toml", kWrite, true, ".orvex/policy.toml", ".orvex/policy.toml", kRuntime,
     false},
    {"keys/server.PEM", kRead, false, "keys/server.PEM", "keys/server.PEM", kSecret, false},
    {"config/.env.local", kWrite, false, "config/.env.local", "config/.env.local", kEnv, false},
    // Links to other folders of the workspace are followed; the target's names count.
    {"cfg/config", kRead, false, ".git/config", "cfg/config", kGit, false},
    {"abs_in/main.cpp", kRead, false, "src/main.cpp", "abs_in/main.cpp", kNone, false},
    {"up_in/main.cpp", kRead, false, "src/main.cpp", "up_in/main.cpp", kNone, false},
    {"abs_in", kRead, false, "src", "abs_in", kNone, false},
    // The last name of a write or delete is never followed.
    {"abs_in", kWrite, false, "abs_in", "abs_in", kNone, true},
    {"out_link", kWrite, false, "out_link", "out_link", kNone, true},
    {"out_link", kDelete, false, "out_link", "out_link", kNone, true},
    {"file_out", kWrite, false, "file_out", "file_out", kNone, true},
    {"dangling_out", kWrite, false, "dangling_out", "dangling_out", kNone, true},
    {"broken", kDelete, false, "broken", "broken", kNone, true},
    {"proc_root", kDelete, false, "proc_root", "proc_root", kNone, true},
};

// ASSERT_TRUE ends the whole loop at the first refused row and prints its error message; the trace
// names the text and category.
TEST_F(ResolvePathTest, ResolvedPathsWithDisplayFlagsAndLinkState) {
  for (const ResolvedCase& c : kResolved) {
    SCOPED_TRACE(c.text + " " + std::string(protocol::category_wire_name(c.category)));
    const auto resolved = resolve_path(root, c.text, c.category, c.allow_runtime_dir);
    ASSERT_TRUE(resolved.has_value()) << resolved.error().message;
    // An empty absolute in a row means the root itself, so "a/.." must give exactly root, with no
    // trailing slash.
    EXPECT_EQ(resolved->absolute, c.absolute.empty() ? root : root + "/" + c.absolute);
    EXPECT_EQ(resolved->display, c.display);
    EXPECT_EQ(resolved->flags(), c.flags);
    EXPECT_EQ(resolved->is_reparse_point, c.is_reparse_point);
  }
}

struct RefusedCase {
  std::string text;
  protocol::PermissionCategory category;
  bool allow_runtime_dir;
  protocol::ErrorCode code;
  std::string message;
  protocol::Json details;
};

// Messages are compared byte for byte, so any change to the wording in resolve_path must be copied
// here.
const std::string kEscape = "yol bir bağlantı üzerinden workspace dışına çıkıyor";
const std::string kBroken = "bağlantı çözümlenemedi (kırık symlink olabilir)";
// Escapes and unresolvable links share the PathOutsideWorkspace code and are told apart only by
// this reason and the message.
const protocol::Json kEscapeReason = {{"reason", "symlink_escape"}};
const protocol::Json kBrokenReason = {{"reason", "unresolvable_link"}};
constexpr protocol::ErrorCode kOutside = protocol::ErrorCode::PathOutsideWorkspace;
constexpr protocol::ErrorCode kDenied = protocol::ErrorCode::PermissionDenied;

// The required key holds the category's wire name, e.g. fs.write for a kWrite row.
protocol::Json protected_details(const char* required) {
  return protocol::Json{{"required", required}, {"reason", "protected_path"}};
}

// Rows show an empty path refused as an invalid request, and the root readable but not writable or
// deletable. .ssh stays protected even with allow_runtime_dir, and protection follows cfg, so even
// cfg/new.txt is refused. Missing names behind an outward link are still refused. dangling_out is
// accepted for a write, where the last link is not followed, but refused as broken for a read.
const std::vector<RefusedCase> kRefused = {
    {"", kRead, false, protocol::ErrorCode::InvalidRequest, "yol boş olamaz", {{"reason", "empty_path"}}},
    {"..", kRead, false, kOutside, "yol workspace kökünün dışına çıkıyor",
     {{"reason", "escapes_root"}}},
    {"a/..", kWrite, false, protocol::ErrorCode::InvalidRequest, "workspace kökü yazılamaz veya silinemez",
     {{"reason", "workspace_root"}}},
    {".", kDelete, false, protocol::ErrorCode::InvalidRequest, "workspace kökü yazılamaz veya silinemez",
     {{"reason", "workspace_root"}}},
    // Protected paths.
    {".GIT/config", kWrite, false, kDenied, "korumalı yol: .GIT/config",
     protected_details("fs.write")},
    {".git", kDelete, false, kDenied, "korumalı yol: .git", protected_details("fs.delete")},
    {".orvex/policy.toml", kRead, false, kDenied, "korumalı yol: .orvex/policy.toml",
     protected_details("fs.read")},
    {"keys/server.PEM", kWrite, false, kDenied, "korumalı yol: keys/server.PEM",
     protected_details("fs.write")},
    {".ssh/config", kDelete, true, kDenied, "korumalı yol: .ssh/config",
     protected_details("fs.delete")},
    {"cfg/config", kWrite, false, kDenied, "korumalı yol: cfg/config",
     protected_details("fs.write")},
    {"cfg/new.txt", kWrite, false, kDenied, "korumalı yol: cfg/new.txt",
     protected_details("fs.write")},
    // Links leading out of the workspace, also to names that do not exist yet.
    {"out_link", kRead, false, kOutside, kEscape, kEscapeReason},
    {"out_link/secret.txt", kRead, false, kOutside, kEscape, kEscapeReason},
    {"out_link/secret.txt", kWrite, false, kOutside, kEscape, kEscapeReason},
    {"out_link/new/deeper.txt", kWrite, false, kOutside, kEscape, kEscapeReason},
    {"out_link/new/deeper.txt", kRead, false, kOutside, kEscape, kEscapeReason},
    {"rel_out/a", kRead, false, kOutside, kEscape, kEscapeReason},
    {"file_out", kRead, false, kOutside, kEscape, kEscapeReason},
    {"file_out/x", kDelete, false, kOutside, kEscape, kEscapeReason},
    {"sibling/x", kRead, false, kOutside, kEscape, kEscapeReason},
    {"upper", kRead, false, kOutside, kEscape, kEscapeReason},
    // Magic links of /proc reached through a workspace link.
    {"proc_root", kRead, false, kOutside, kEscape, kEscapeReason},
    {"proc_root/etc/passwd", kRead, false, kOutside, kEscape, kEscapeReason},
    {"proc_root/tmp/new.txt", kWrite, false, kOutside, kEscape, kEscapeReason},
    {"magic_fd", kRead, false, kOutside, kEscape, kEscapeReason},
    {"magic_fd/secret.txt", kWrite, false, kOutside, kEscape, kEscapeReason},
    // Broken links on the way, and a broken final link that is read.
    {"broken/x", kRead, false, kOutside, kBroken, kBrokenReason},
    {"broken/x/y", kWrite, false, kOutside, kBroken, kBrokenReason},
    {"broken", kRead, false, kOutside, kBroken, kBrokenReason},
    {"dangling_out", kRead, false, kOutside, kBroken, kBrokenReason},
    {"loop/x", kRead, false, kOutside, kBroken, kBrokenReason},
};

// Every refusal must be non-retryable; ASSERT_FALSE ends the loop at the first row that resolves
// and prints its path.
TEST_F(ResolvePathTest, RefusedPathsGiveTheirError) {
  for (const RefusedCase& c : kRefused) {
    SCOPED_TRACE(c.text + " " + std::string(protocol::category_wire_name(c.category)));
    const auto resolved = resolve_path(root, c.text, c.category, c.allow_runtime_dir);
    ASSERT_FALSE(resolved.has_value()) << resolved->absolute;
    EXPECT_EQ(resolved.error().code, c.code);
    EXPECT_EQ(resolved.error().message, c.message);
    EXPECT_FALSE(resolved.error().retryable);
    EXPECT_EQ(resolved.error().details, c.details);
  }
}

// A root that does not exist gives the unresolvable-link reason with its own message, under the
// same PathOutsideWorkspace code.
TEST_F(ResolvePathTest, VanishedRootIsUnresolvable) {
  const auto resolved = resolve_path(tree.path("gone"), "a/b", kRead, false);
  ASSERT_FALSE(resolved.has_value());
  EXPECT_EQ(resolved.error().code, kOutside);
  EXPECT_EQ(resolved.error().message, "yol çözümlenemedi");
  EXPECT_EQ(resolved.error().details, kBrokenReason);
}

}  // namespace
}  // namespace orvex::runtime
