/*
 * Helpers for the update tests. They run external programs with all output discarded, make
 * minisign key pairs and signatures through that runner, and write gzip tar packages with
 * libarchive from TarEntry descriptions. They also lay out and inspect an install root.
 * make_test_key must run before sign_file, because signing reads the key's secret_file.
 * app_entries produces the list that write_tar_gz turns into a package.
 */
#include "update_fixture.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "temp_folder.hpp"
#include "text/base64_encode.hpp"

// Passed to posix_spawnp so the child inherits the test's environment, including the PATH that the
// p variant searches for the program.
extern char** environ;

namespace orvex::client::testing {

// stdin, stdout and stderr all go to /dev/null, so a tool can neither wait for input nor clutter
// the test output. The result is -1 when the spawn fails, when waitpid fails for a reason other
// than EINTR, or when the child ends by a signal.
int run_program(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  // posix_spawnp takes non-const char pointers; argv owns the strings for the whole call, so the
  // pointers stay valid until the child starts.
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  // Retried on EINTR so that a signal reaching the test process does not lose the child's exit
  // status.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TestKey make_test_key(const std::string& folder, const std::string& name) {
  TestKey key;
  key.public_file = folder + "/" + name + ".pub";
  key.secret_file = folder + "/" + name + ".key";
  // -W makes the key without a password, so signing later needs no input; -f overwrites a key left
  // by an earlier run.
  run_program({"minisign", "-G", "-W", "-f", "-p", key.public_file, "-s", key.secret_file});
  key.public_text = read_file(key.public_file);
  // The whole two-line public key text is Base64-encoded, the form a setting holds.
  key.setting = text::base64_encode(key.public_text);
  return key;
}

// Returns an empty string when minisign exits non-zero. The -l flag, for legacy signing, is added
// only when legacy is set.
std::string sign_file(const TestKey& key, const std::string& file, bool legacy, const std::string& trusted_comment) {
  const std::string signature = file + ".minisig";
  std::vector<std::string> argv{"minisign", "-S", "-s", key.secret_file, "-m", file, "-x", signature,
                                "-t", trusted_comment};
  if (legacy) argv.push_back("-l");
  if (run_program(argv) != 0) return {};
  return read_file(signature);
}

TarEntry tar_file(std::string path, std::string content, mode_t mode) {
  TarEntry entry;
  entry.path = std::move(path);
  entry.content = std::move(content);
  entry.mode = mode;
  return entry;
}

TarEntry tar_folder(std::string path) {
  TarEntry entry;
  entry.path = std::move(path);
  entry.type = S_IFDIR;
  entry.mode = 0755;
  return entry;
}

TarEntry tar_symlink(std::string path, std::string target) {
  TarEntry entry;
  entry.path = std::move(path);
  entry.type = S_IFLNK;
  entry.link = std::move(target);
  entry.mode = 0777;
  return entry;
}

TarEntry tar_hardlink(std::string path, std::string source) {
  TarEntry entry;
  entry.path = std::move(path);
  entry.hardlink = std::move(source);
  // The type stays at its default; write_tar_gz writes hard links as regular entries with a link
  // source and no data.
  return entry;
}

TarEntry tar_special(std::string path, mode_t type) {
  TarEntry entry;
  entry.path = std::move(path);
  entry.type = type;
  return entry;
}

void write_tar_gz(const std::string& file, const std::vector<TarEntry>& entries) {
  std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_new(), archive_write_free);
  archive_write_add_filter_gzip(writer.get());
  archive_write_set_format_pax_restricted(writer.get());
  // The parent folder is created first so that a package can be written into a folder that does
  // not exist yet.
  std::filesystem::create_directories(std::filesystem::path(file).parent_path());
  if (archive_write_open_filename(writer.get(), file.c_str()) != ARCHIVE_OK) {
    ADD_FAILURE() << "cannot write " << file;
    return;
  }
  // Each entry gets a path and permissions. A hard link gets a regular type, a source and size 0;
  // any other entry gets its own type. Data is written only for regular, non-hardlink entries with
  // non-empty content.
  for (const auto& item : entries) {
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), archive_entry_free);
    archive_entry_set_pathname(entry.get(), item.path.c_str());
    archive_entry_set_perm(entry.get(), item.mode);
    if (!item.hardlink.empty()) {
      archive_entry_set_filetype(entry.get(), AE_IFREG);
      archive_entry_set_hardlink(entry.get(), item.hardlink.c_str());
      archive_entry_set_size(entry.get(), 0);
    } else {
      archive_entry_set_filetype(entry.get(), item.type);
      if (item.type == S_IFLNK) archive_entry_set_symlink(entry.get(), item.link.c_str());
      // A character device needs a device number in its header; a fixed one is used for every such
      // entry.
      if (item.type == S_IFCHR) archive_entry_set_rdev(entry.get(), makedev(1, 3));
      // Only regular files carry a size; folders, symlinks, fifos and devices are written with
      // size 0.
      archive_entry_set_size(entry.get(), item.type == S_IFREG ? static_cast<la_int64_t>(item.content.size()) : 0);
    }
    archive_write_header(writer.get(), entry.get());
    if (item.type == S_IFREG && item.hardlink.empty() && !item.content.empty())
      archive_write_data(writer.get(), item.content.data(), item.content.size());
  }
  archive_write_close(writer.get());
}

// Paths start with "./", the way a tar made inside a folder names them. The entries include a
// relative symlink within icons. They also include an executable script whose text contains the
// version, so tests can tell versions apart by reading orvex-client.
std::vector<TarEntry> app_entries(const std::string& version) {
  return {
      tar_folder("./"),
      tar_file("./orvex-client", "#!/bin/sh\necho client " + version + "\n", 0755),
      tar_file("./orvex-runtime", "runtime " + version, 0755),
      tar_folder("./icons/"),
      tar_file("./icons/128x128.png", std::string(300, 'p')),
      tar_symlink("./icons/current.png", "128x128.png"),
      tar_file("./orvex.desktop", "[Desktop Entry]\nName=Orvex\n"),
  };
}

std::string make_installed_root(const std::string& root, const std::string& version) {
  const std::string folder = root + "/versions/" + version;
  write_file(folder + "/orvex-client", "client " + version);
  std::filesystem::permissions(folder + "/orvex-client", std::filesystem::perms(0755));
  // The link text is relative ("versions/0.1.16" for 0.1.16), so it keeps pointing at the right
  // folder if the root is moved.
  std::filesystem::create_directory_symlink("versions/" + version, root + "/current");
  return folder + "/orvex-client";
}

// read_symlink returns the stored link text, such as "versions/0.1.16", not a resolved path. The
// result is nullopt when current is missing or is not a link.
std::optional<std::string> current_target(const std::string& root) {
  std::error_code error;
  auto target = std::filesystem::read_symlink(root + "/current", error);
  if (error) return std::nullopt;
  return target.string();
}

std::vector<std::string> folder_names(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  // With the error_code overload, a missing folder leaves the iterator at its end, so the result
  // is an empty list rather than an exception.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace orvex::client::testing
