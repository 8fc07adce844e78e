/*
 * Tests unpack_archive, which extracts a gzip-compressed tar read from an open file descriptor
 * into an open target-folder descriptor, under size and entry limits. It also tests the path
 * helpers entry_components and link_target_inside. The fixture builds archives with the update
 * test helpers and unpacks them into <tmp>/box/pkg. The hostile cases then check that nothing
 * appeared beside pkg and that a file above box is unchanged.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/unique_fd.hpp"
#include "temp_folder.hpp"
#include "update/archive_unpack.hpp"
#include "update/entry_path.hpp"
#include "update_fixture.hpp"

namespace orvex::client::update {
namespace {

using testing::TarEntry;
using testing::TempFolder;
using testing::tar_file;
using testing::tar_folder;
using testing::tar_hardlink;
using testing::tar_special;
using testing::tar_symlink;

class ArchiveUnpackTest : public ::testing::Test {
 protected:
  // Unpacks `entries` into <tmp>/box/pkg; box holds nothing else before.
  std::expected<void, std::string> unpack(const std::vector<TarEntry>& entries, const UnpackLimits& limits = {}) {
    testing::write_tar_gz(folder_.file("p.tar.gz"), entries);
    return unpack_file(folder_.file("p.tar.gz"), limits);
  }
  // Both descriptors are opened here and closed by UniqueFd on return. pkg is created first
  // because the target must be an existing folder.
  std::expected<void, std::string> unpack_file(const std::string& file, const UnpackLimits& limits = {}) {
    std::filesystem::create_directories(box() + "/pkg");
    orvex::platform::UniqueFd archive(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    orvex::platform::UniqueFd target(::open((box() + "/pkg").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return unpack_archive(archive.get(), target.get(), limits);
  }
  std::string box() const { return folder_.path() + "/box"; }
  std::string pkg(const std::string& name) const { return box() + "/pkg/" + name; }

  TempFolder folder_;
};

TEST_F(ArchiveUnpackTest, UnpacksFilesFoldersLinksAndModes) {
  auto entries = testing::app_entries("0.1.17");
  // The parents of lib/deep are not listed in the archive and must be created on the way.
  entries.push_back(tar_file("lib/deep/a.so.1", "so"));  // parents not listed
  entries.push_back(tar_symlink("lib/deep/a.so", "a.so.1"));
  // This target goes down and back up but stays inside, so it is accepted and reads through to
  // a.so.1.
  entries.push_back(tar_symlink("lib/up.so", "deep/../deep/a.so.1"));
  // The hard link gives orvex-client a link count of 2.
  entries.push_back(tar_hardlink("orvex-client-copy", "./orvex-client"));
  // A mode of 04777 comes out as 0755: the set-id bits and group/other write are removed.
  entries.push_back(tar_file("suid", "s", 04777));
  auto unpacked = unpack(entries);
  ASSERT_TRUE(unpacked) << unpacked.error();
  EXPECT_EQ(testing::read_file(pkg("orvex-client")), "#!/bin/sh\necho client 0.1.17\n");
  EXPECT_EQ(testing::read_file(pkg("icons/current.png")), std::string(300, 'p'));
  EXPECT_EQ(testing::read_file(pkg("lib/up.so")), "so");
  struct stat info {};
  ASSERT_EQ(::stat(pkg("orvex-client").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u);
  EXPECT_EQ(info.st_nlink, 2u);
  ASSERT_EQ(::stat(pkg("suid").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u);  // no set-id, no group/other write
  ASSERT_EQ(::lstat(pkg("lib/deep/a.so").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
}

struct HostileCase {
  const char* name;
  std::vector<TarEntry> entries;
};

TEST_F(ArchiveUnpackTest, RefusesEntriesThatReachOutside) {
  // Each case must fail, leaving box holding only pkg and the file x above box untouched; anything
  // left inside pkg is not checked.
  const HostileCase cases[] = {
      {"dot-dot", {tar_file("../x", "evil")}},
      {"inner dot-dot", {tar_file("a/../../x", "evil")}},
      {"absolute", {tar_file("/tmp/orvex-unpack-evil", "evil")}},
      {"link to absolute", {tar_symlink("l", "/etc")}},
      {"link upwards", {tar_symlink("a/l", "../../x")}},
      {"link then write through it",
       {tar_folder("sub/"), tar_symlink("l", "sub"), tar_file("l/x", "x")}},
      {"link to outside then write through it",
       {tar_symlink("l", ".."), tar_file("l/x", "evil")}},
      // The first target looks inside by its names, but the later link makes
      // sub/b the top, so sub/b/.. is above it.
      {"later link changes an earlier target",
       {tar_folder("sub/"),
        tar_symlink("c", "sub/b/../x"),
        tar_symlink("sub/b", "..")}},
      {"hard link outside", {tar_hardlink("h", "../x")}},
      {"hard link to a link",
       {tar_symlink("a/l", "../f"), tar_file("f", "f"), tar_hardlink("h", "a/l")}},
      {"fifo", {tar_special("fifo", S_IFIFO)}},
      {"device", {tar_special("null", S_IFCHR)}},
      {"duplicate file", {tar_file("f", "one"), tar_file("f", "two")}},
      {"file over a link", {tar_symlink("f", "g"), tar_file("f", "x")}},
  };
  std::filesystem::create_directories(box());
  // x sits two levels above pkg, where ../../x-style targets would reach. An entry written one
  // level up, such as ../x, would show as an extra name beside pkg.
  testing::write_file(folder_.path() + "/x", "outside");
  for (const auto& test : cases) {
    // pkg is removed before each case so that leftovers from one case cannot change the next.
    std::filesystem::remove_all(box() + "/pkg");
    auto unpacked = unpack(test.entries);
    EXPECT_FALSE(unpacked) << test.name;
    EXPECT_EQ(testing::folder_names(box()), std::vector<std::string>{"pkg"}) << test.name;
    EXPECT_EQ(testing::read_file(folder_.path() + "/x"), "outside") << test.name;
  }
  EXPECT_FALSE(std::filesystem::exists("/tmp/orvex-unpack-evil"));
}

TEST_F(ArchiveUnpackTest, LimitsBoundSizeAndEntries) {
  std::vector<TarEntry> big{tar_file("big", std::string(1 << 20, '\0'))};
  // A 1 MiB file fails with max_bytes 1000 but passes with max_bytes of exactly 1 << 20, so
  // reaching the limit is allowed. Twenty one-byte files exceed max_entries 10.
  EXPECT_FALSE(unpack(big, {.max_bytes = 1000, .max_entries = 10}));
  std::filesystem::remove_all(box() + "/pkg");
  EXPECT_TRUE(unpack(big, {.max_bytes = 1 << 20, .max_entries = 10}));
  std::vector<TarEntry> many;
  for (int i = 0; i < 20; ++i) many.push_back(tar_file("f" + std::to_string(i), "x"));
  std::filesystem::remove_all(box() + "/pkg");
  EXPECT_FALSE(unpack(many, {.max_bytes = 1000, .max_entries = 10}));
}

TEST_F(ArchiveUnpackTest, DamagedOrForeignDataIsRefused) {
  testing::write_tar_gz(folder_.file("p.tar.gz"), testing::app_entries("0.1.17"));
  const std::string whole = testing::read_file(folder_.file("p.tar.gz"));
  testing::write_file(folder_.file("cut.tar.gz"), whole.substr(0, whole.size() / 2));
  // Half of a valid archive, 4096 repeated bytes and an empty file must all be refused.
  EXPECT_FALSE(unpack_file(folder_.file("cut.tar.gz")));
  testing::write_file(folder_.file("junk"), std::string(4096, '\x42'));
  std::filesystem::remove_all(box() + "/pkg");
  EXPECT_FALSE(unpack_file(folder_.file("junk")));
  testing::write_file(folder_.file("empty"), "");
  std::filesystem::remove_all(box() + "/pkg");
  EXPECT_FALSE(unpack_file(folder_.file("empty")));
}

TEST(EntryPathTest, NamesAndLinkTargets) {
  // A leading ./, repeated slashes, . parts and a trailing slash are dropped, and ./ alone yields
  // no components. Empty text, .. anywhere, a NUL byte, 5000 characters and 100 levels are all
  // refused.
  EXPECT_EQ(entry_components("./a//b/./c/"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(entry_components("./"), std::vector<std::string>{});
  EXPECT_FALSE(entry_components(""));
  EXPECT_FALSE(entry_components("a/.."));
  EXPECT_FALSE(entry_components(std::string("a\0b", 3)));
  EXPECT_FALSE(entry_components(std::string(5000, 'a')));
  std::string deep;
  for (int i = 0; i < 100; ++i) deep += "d/";
  EXPECT_FALSE(entry_components(deep));
  // A target is resolved from the link's own folder: for a/l, ../b lands at b, which is inside.
  // For l, .. and ../../b leave the top, and an empty target is refused. The last argument lists
  // links already made; with a/m listed, m/../b is refused because its path passes through that
  // link.
  EXPECT_TRUE(link_target_inside({"a", "l"}, "../b", {}));
  EXPECT_TRUE(link_target_inside({"l"}, ".", {}));
  EXPECT_FALSE(link_target_inside({"l"}, "..", {}));
  EXPECT_FALSE(link_target_inside({"a", "l"}, "../../b", {}));
  EXPECT_FALSE(link_target_inside({"l"}, "", {}));
  EXPECT_FALSE(link_target_inside({"a", "l"}, "m/../b", {"a/m"}));
}

}  // namespace
}  // namespace orvex::client::update
