/*
 * Tests the removal of leftover temporary write files in a workspace. remove_stale_write_temps
 * walks the tree below a root, deletes the files whose names fit the temporary-file frame and that
 * are old enough, and returns how many it removed; directories and links with such names stay,
 * folders like node_modules are skipped, links are not followed, and an entry bound can end the
 * walk early. run_start_up_temp_cleanup waits a delay before the same walk and returns without it
 * when its stop token is already stopped.
 */
#include "commands/files/write_temp_cleanup.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

#include "workspace_test_support.hpp"

namespace orvex::runtime {
namespace {

using testing::TempTree;

// A name in the frame the cleaner removes: twelve characters between the prefix and ".tmp", which
// the "short" name below lacks.
constexpr const char* kOldName = ".orvex-write-AAAAAAAAAAAA.tmp";

// Sets access and modification times two hours back, enough to count as old; AT_SYMLINK_NOFOLLOW
// ages a link itself, not its target.
void make_old(const std::string& path) {
  const std::time_t then = std::time(nullptr) - 2 * 3600;
  const timespec times[2] = {{then, 0}, {then, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// lstat reports a link, even one whose target does not exist, as present.
bool exists_no_follow(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// Only our own old temporary files go: young ones, other names, folders,
// links and whatever lies in skipped folders or behind a link stay.
TEST(WriteTempCleanupTest, RemovesOnlyOldTemporaryFilesOfOurs) {
  TempTree tree;
  const std::string root = tree.dir("ws");
  const std::string far = tree.dir("far");
  const std::vector<std::string> removed = {
      tree.file(std::string("ws/") + kOldName), tree.file(std::string("ws/src/deep/") + kOldName)};
  const std::vector<std::string> kept = {
      tree.file("ws/.orvex-write-BBBBBBBBBBBB.tmp"),                 // young
      tree.file("ws/.orvex-write-short.tmp"),                        // not our frame
      tree.file(std::string("ws/node_modules/") + kOldName),         // skipped folder
      tree.dir("ws/.orvex-write-CCCCCCCCCCCC.tmp"),                  // a folder
      tree.link("ws/.orvex-write-DDDDDDDDDDDD.tmp", far + "/x"),     // a link
      tree.file(std::string("far/") + kOldName),                     // behind a link
  };
  tree.link("ws/to_far", far);
  for (const std::string& path : removed) make_old(path);
  // Every kept entry except the first is aged, so only its name, kind or place keeps it; the first
  // stays young to show age alone keeps a file.
  for (std::size_t i = 1; i < kept.size(); ++i) make_old(kept[i]);

  // The count removed is two: the aged files directly in ws and in ws/src/deep.
  EXPECT_EQ(remove_stale_write_temps(root), removed.size());
  for (const std::string& path : removed) EXPECT_FALSE(exists_no_follow(path)) << path;
  for (const std::string& path : kept) EXPECT_TRUE(exists_no_follow(path)) << path;
}

TEST(WriteTempCleanupTest, WalkStopsAtItsEntryBound) {
  TempTree tree;
  const std::string root = tree.dir("ws");
  for (int i = 0; i < 10; ++i) tree.file("ws/a" + std::to_string(i));
  const std::string old = tree.file(std::string("ws/sub/") + kOldName);
  make_old(old);
  // With a bound of five entries the walk here ends before the old file in sub, returning 0; the
  // default bound then reaches and removes it.
  EXPECT_EQ(remove_stale_write_temps(root, {.max_entries = 5}), 0U);
  EXPECT_TRUE(exists_no_follow(old));
  EXPECT_EQ(remove_stale_write_temps(root), 1U);
}

// The start-up cleanup waits its delay first; a stop during the wait ends it
// at once with nothing removed.
TEST(WriteTempCleanupTest, StartUpCleanupRunsAfterItsDelayUnlessStopped) {
  TempTree tree;
  const std::string root = tree.dir("ws");
  const std::string old = tree.file(std::string("ws/") + kOldName);
  make_old(old);
  std::stop_source stopped;
  // Stopped before the call, so the 30-second delay must end at once, well inside the 10 seconds
  // allowed.
  stopped.request_stop();
  const auto started = std::chrono::steady_clock::now();
  run_start_up_temp_cleanup(root, stopped.get_token(), {.delay = std::chrono::seconds(30)});
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_TRUE(exists_no_follow(old));
  // A default-constructed stop token can never be stopped, so after the 1 ms delay the cleanup
  // runs and removes the file.
  run_start_up_temp_cleanup(root, {}, {.delay = std::chrono::milliseconds(1)});
  EXPECT_FALSE(exists_no_follow(old));
}

}  // namespace
}  // namespace orvex::runtime
