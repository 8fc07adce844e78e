// Helpers of the update tests: key pairs and signatures made with Debian's
// minisign (an independent implementation of the format), tar.gz packages
// built entry by entry (hostile ones too), and an install root laid out as
// a user's would be.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvex::client::testing {

// Runs a program with arguments; its exit status (-1 when it could not run).
int run_program(const std::vector<std::string>& argv);

struct TestKey {
  std::string public_file;
  std::string secret_file;
  std::string public_text;  // the two-line text
  std::string setting;      // its Base64, as the settings hold it
};

// A new key pair without a password in `folder`.
TestKey make_test_key(const std::string& folder, const std::string& name = "key");

// The signature text of `file` by `key`; legacy signs the bytes themselves.
std::string sign_file(const TestKey& key, const std::string& file, bool legacy,
                      const std::string& trusted_comment = "timestamp:1\tfile:package.tar.gz");

struct TarEntry {
  std::string path;
  mode_t type = S_IFREG;  // S_IFREG, S_IFDIR, S_IFLNK, S_IFIFO, S_IFCHR
  std::string content;    // file bytes
  std::string link;       // symlink target
  std::string hardlink;   // hard link source (type ignored)
  mode_t mode = 0644;
};

TarEntry tar_file(std::string path, std::string content, mode_t mode = 0644);
TarEntry tar_folder(std::string path);
TarEntry tar_symlink(std::string path, std::string target);
TarEntry tar_hardlink(std::string path, std::string source);
TarEntry tar_special(std::string path, mode_t type);

// Writes a gzip-compressed tar of `entries` to `file`.
void write_tar_gz(const std::string& file, const std::vector<TarEntry>& entries);

// The entries of a small application folder of `version`.
std::vector<TarEntry> app_entries(const std::string& version);

// A root with versions/<version>/orvex-client and `current` leading there;
// the path of that program.
std::string make_installed_root(const std::string& root, const std::string& version);

// The version folder `current` leads to, none without the link.
std::optional<std::string> current_target(const std::string& root);

// Names in a folder, sorted.
std::vector<std::string> folder_names(const std::string& folder);

}  // namespace orvex::client::testing
