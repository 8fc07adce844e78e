/*
 * Exercises install_package and running_version_folder on a temporary install root where 0.1.16
 * starts as both current and running. Each test builds packages with the fixture and installs them
 * through an open file descriptor. It then checks where current leads, which folders sit in
 * versions, and the files read through current. The cases cover pruning, refusal of hostile
 * archives and bad version names with no side effects, and replacement of a leftover folder. They
 * also cover SIGKILL at random moments in a forked child, and concurrent installs from threads.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "platform/unique_fd.hpp"
#include "temp_folder.hpp"
#include "update/install_root.hpp"
#include "update/version_install.hpp"
#include "update_fixture.hpp"

namespace orvex::client::update {
namespace {

using testing::TempFolder;
using testing::tar_file;
using testing::tar_symlink;

class VersionInstallTest : public ::testing::Test {
 protected:
  // Every test starts with root/versions/0.1.16/orvex-client and current leading to
  // versions/0.1.16; running_ is the path of that program.
  void SetUp() override {
    root_ = folder_.path() + "/root";
    running_ = testing::make_installed_root(root_, "0.1.16");
  }

  // Writes app_entries plus any extra entries to pkg-<version>.tar.gz, so a second call for the
  // same version overwrites the earlier package.
  std::string package(const std::string& version, std::vector<testing::TarEntry> extra = {}) {
    auto entries = testing::app_entries(version);
    for (auto& entry : extra) entries.push_back(std::move(entry));
    const std::string file = folder_.file("pkg-" + version + ".tar.gz");
    testing::write_tar_gz(file, entries);
    return file;
  }

  std::expected<void, std::string> install(const std::string& version, const std::string& file) {
    // O_CLOEXEC keeps the package descriptor out of any program started during the install; 0.1.16
    // is passed as the running version.
    orvex::platform::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    return install_package({root_, version, fd.get(), std::string("0.1.16"), {}});
  }

  // Read through the current link, so the result shows which version's files the link reaches at
  // that moment.
  std::string client_of_current() { return testing::read_file(root_ + "/current/orvex-client"); }

  TempFolder folder_;
  std::string root_;
  std::string running_;
};

TEST_F(VersionInstallTest, InstallsBesideAndSwitchesCurrent) {
  ASSERT_TRUE(install("0.1.17", package("0.1.17")));
  EXPECT_EQ(testing::current_target(root_), "versions/0.1.17");
  EXPECT_EQ(client_of_current(), "#!/bin/sh\necho client 0.1.17\n");
  // The running 0.1.16 program is left untouched beside the new version.
  EXPECT_EQ(testing::read_file(running_), "client 0.1.16");
  EXPECT_EQ(testing::folder_names(root_ + "/versions"), (std::vector<std::string>{"0.1.16", "0.1.17"}));
  EXPECT_EQ(current_program(root_), root_ + "/current/orvex-client");
  EXPECT_EQ(running_version_folder(root_, root_ + "/current/orvex-client"), "0.1.17");
}

TEST_F(VersionInstallTest, KeepsThePreviousAndTheRunningVersionAndPrunesOlder) {
  testing::write_file(root_ + "/versions/0.1.10/orvex-client", "old");
  ASSERT_TRUE(install("0.1.17", package("0.1.17")));
  ASSERT_TRUE(install("0.1.18", package("0.1.18")));
  // 0.1.17 was current before, 0.1.16 still runs; 0.1.10 goes.
  EXPECT_EQ(testing::folder_names(root_ + "/versions"), (std::vector<std::string>{"0.1.16", "0.1.17", "0.1.18"}));
  EXPECT_EQ(testing::current_target(root_), "versions/0.1.18");
}

TEST_F(VersionInstallTest, AFailureLeavesCurrentAndTheVersionsUntouched) {
  // Both are otherwise complete packages; one adds a file path climbing out of the tree, the other
  // a symlink whose target climbs out.
  const std::vector<std::pair<const char*, std::string>> bad = {
      {"outside", package("0.1.17", {tar_file("../../escaped", "x")})},
      {"link outside", package("0.1.17", {tar_symlink("icons/l", "../../../..")})},
  };
  // A valid archive without an orvex-client, and a file that is not an archive at all.
  testing::write_tar_gz(folder_.file("no-client.tar.gz"), {tar_file("orvex-runtime", "r")});
  testing::write_file(folder_.file("not-an-archive"), "plain text");
  for (const auto& [name, file] : bad) {
    EXPECT_FALSE(install("0.1.17", file)) << name;
  }
  EXPECT_FALSE(install("0.1.17", folder_.file("no-client.tar.gz")));
  EXPECT_FALSE(install("0.1.17", folder_.file("not-an-archive")));
  // The version name itself is refused even though the package is valid.
  EXPECT_FALSE(install("../x", package("0.1.17")));
  // After every refusal, current still leads to 0.1.16 and no 0.1.17 folder, partial or whole, is
  // left behind.
  EXPECT_EQ(testing::current_target(root_), "versions/0.1.16");
  EXPECT_EQ(testing::folder_names(root_ + "/versions"), std::vector<std::string>{"0.1.16"});
  EXPECT_FALSE(std::filesystem::exists(folder_.path() + "/escaped"));
}

TEST_F(VersionInstallTest, ALeftoverFolderOfTheSameVersionIsReplaced) {
  // A half-written folder of the same version, with a stale file; the install must replace the
  // folder rather than merge into it.
  testing::write_file(root_ + "/versions/0.1.17/orvex-client", "half");
  testing::write_file(root_ + "/versions/0.1.17/stale-file", "stale");
  ASSERT_TRUE(install("0.1.17", package("0.1.17")));
  EXPECT_EQ(client_of_current(), "#!/bin/sh\necho client 0.1.17\n");
  EXPECT_FALSE(std::filesystem::exists(root_ + "/versions/0.1.17/stale-file"));
}

// A kill at any moment of an install leaves `current` leading to a whole
// version, the old one until the switch; the next install cleans up.
TEST_F(VersionInstallTest, KillDuringInstallLeavesAWholeVersionCurrent) {
  std::vector<testing::TarEntry> bulk;
  // 200 files of 20000 bytes each make the install long enough for a kill to land part way
  // through.
  for (int i = 0; i < 200; ++i) bulk.push_back(tar_file("data/f" + std::to_string(i), std::string(20000, 'd')));
  const std::string file = package("0.1.17", bulk);
  // The fixed seed repeats the same kill delays, each between 0 and 59999 microseconds, on every
  // run.
  std::mt19937 random(7);
  int old_seen = 0;
  int new_seen = 0;
  for (int round = 0; round < 12; ++round) {
    // The install runs in a forked child so that SIGKILL stops it abruptly; _exit skips the
    // destructors and gtest teardown copied from the parent.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      orvex::platform::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
      _exit(install_package({root_, "0.1.17", fd.get(), std::string("0.1.16"), {}}) ? 0 : 1);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 60000));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    const auto target = testing::current_target(root_);
    // After any kill, current must name one of the two versions, and the checks below require that
    // version to be whole.
    ASSERT_TRUE(target == "versions/0.1.16" || target == "versions/0.1.17") << *target;
    if (target == "versions/0.1.16") {
      ++old_seen;
      EXPECT_EQ(client_of_current(), "client 0.1.16");
    } else {
      ++new_seen;
      EXPECT_EQ(client_of_current(), "#!/bin/sh\necho client 0.1.17\n");
      // The last bulk file is checked too, so a switch made before all data was written would be
      // caught.
      EXPECT_EQ(testing::read_file(root_ + "/current/data/f199"), std::string(20000, 'd'));
      // Back to the old version for the next round.
      std::filesystem::remove(root_ + "/current");
      std::filesystem::create_directory_symlink("versions/0.1.16", root_ + "/current");
    }
  }
  EXPECT_GT(old_seen, 0);
  ASSERT_TRUE(install("0.1.18", package("0.1.18")));
  // Each round left 0.1.16 as both the previous current and the running version, so only 0.1.16
  // and 0.1.18 remain. Every leftover .current- entry in the root must be gone.
  EXPECT_EQ(testing::folder_names(root_ + "/versions"), (std::vector<std::string>{"0.1.16", "0.1.18"}));
  for (const auto& name : testing::folder_names(root_)) EXPECT_FALSE(name.starts_with(".current-")) << name;
  (void)new_seen;
}

TEST_F(VersionInstallTest, ConcurrentInstallsEndWithOneWholeVersion) {
  const std::string a = package("0.1.17");
  const std::string b = package("0.1.18");
  std::vector<std::thread> threads;
  // Atomic because the threads may increment the count at the same time.
  std::atomic<int> failures{0};
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&, i] {
      // Even threads install 0.1.17 and odd ones 0.1.18, two of each, all on the same root.
      if (!install(i % 2 == 0 ? "0.1.17" : "0.1.18", i % 2 == 0 ? a : b)) ++failures;
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  const auto target = testing::current_target(root_);
  ASSERT_TRUE(target == "versions/0.1.17" || target == "versions/0.1.18");
  // substr(9) drops "versions/" and leaves the version, so the client read through current must
  // belong to the version the link names.
  EXPECT_EQ(client_of_current(), "#!/bin/sh\necho client " + target->substr(9) + "\n");
  // No dot-named working folders may remain in versions after the installs.
  for (const auto& name : testing::folder_names(root_ + "/versions")) EXPECT_NE(name.front(), '.') << name;
}

TEST_F(VersionInstallTest, NotRunningFromTheRootIsRecognised) {
  // Recognised only for the root's orvex-client under versions; a packaged program elsewhere,
  // another file in a version folder, or a missing root all give none.
  EXPECT_EQ(running_version_folder(root_, running_), "0.1.16");
  testing::write_file(folder_.path() + "/usr/bin/orvex-client", "packaged");
  EXPECT_FALSE(running_version_folder(root_, folder_.path() + "/usr/bin/orvex-client"));
  testing::write_file(root_ + "/versions/0.1.16/other", "x");
  EXPECT_FALSE(running_version_folder(root_, root_ + "/versions/0.1.16/other"));
  EXPECT_FALSE(running_version_folder(folder_.path() + "/missing", running_));
}

}  // namespace
}  // namespace orvex::client::update
