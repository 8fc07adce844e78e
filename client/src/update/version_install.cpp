/*
 * Installs a verified package as a new version under an install root, holding an exclusive lock on
 * a file in the root for the whole call. The package is unpacked into a hidden, randomly named
 * folder under versions/, checked for an executable client program, flushed, and renamed to
 * versions/<version>. The `current` link is then replaced atomically by renaming a fresh link over
 * it, and leftovers are pruned. Every step resolves names relative to descriptors of the root and
 * versions folders.
 */
#include "update/version_install.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <set>
#include <vector>

#include "platform/dir_reader.hpp"
#include "platform/make_folders.hpp"
#include "platform/unique_fd.hpp"
#include "update/install_root.hpp"
#include "update/tree_remove.hpp"

namespace orvex::client::update {

namespace {

using orvex::platform::UniqueFd;
using Result = std::expected<void, std::string>;

constexpr const char* kLockFile = ".install-lock";

// This reads errno, so it must be called straight after the failing call, before anything else can
// change errno.
std::string failure(const std::string& what) { return what + ": " + std::strerror(errno); }

// Eight bytes become 16 lower-case hex digits after the prefix, such as ".unpack-" followed by 16
// digits. If getrandom does not fill them, the pid and the time fill them instead.
std::string random_name(std::string_view prefix) {
  unsigned char bytes[8] = {};
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    const auto fallback = static_cast<unsigned long>(::getpid()) ^ static_cast<unsigned long>(::time(nullptr));
    std::memcpy(bytes, &fallback, sizeof fallback < sizeof bytes ? sizeof fallback : sizeof bytes);
  }
  std::string name(prefix);
  static constexpr char kHex[] = "0123456789abcdef";
  for (unsigned char byte : bytes) {
    name += kHex[byte >> 4];
    name += kHex[byte & 15];
  }
  return name;
}

std::expected<UniqueFd, std::string> open_folder(int parent_fd, const char* name, bool make) {
  if (make && ::mkdirat(parent_fd, name, 0755) != 0 && errno != EEXIST) return std::unexpected(failure("cannot make " + std::string(name)));
  // O_NOFOLLOW makes a link standing in place of the folder fail to open; a folder that already
  // existed for make is accepted.
  UniqueFd folder(::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder) return std::unexpected(failure("cannot open " + std::string(name)));
  return folder;
}

// The version folder `current` names ("versions/<name>"), if any.
std::optional<std::string> current_version(int root_fd) {
  char target[4096];
  // readlinkat does not terminate the text, so size bounds it. A missing link or a target outside
  // versions/ gives none, while "versions/1.4.0" gives "1.4.0".
  const ssize_t size = ::readlinkat(root_fd, std::string(kCurrentLink).c_str(), target, sizeof target - 1);
  if (size <= 0) return std::nullopt;
  const std::string_view text(target, static_cast<std::size_t>(size));
  const std::string prefix = std::string(kVersionsFolder) + "/";
  if (!text.starts_with(prefix) || text.size() == prefix.size()) return std::nullopt;
  return std::string(text.substr(prefix.size()));
}

Result check_client_program(int folder_fd) {
  struct stat info {};
  const std::string program(kClientProgram);
  // The program must be a regular file, not a link, and must carry the owner's execute bit.
  if (::fstatat(folder_fd, program.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode) ||
      (info.st_mode & S_IXUSR) == 0)
    return std::unexpected("package has no " + program + " program");
  return {};
}

// Unpacks into a fresh hidden folder under versions/ and flushes it.
std::expected<std::string, std::string> unpack_aside(const InstallRequest& request, int versions_fd) {
  const std::string name = random_name(".unpack-");
  if (::mkdirat(versions_fd, name.c_str(), 0755) != 0) return std::unexpected(failure("cannot make " + name));
  // Every step after the mkdir runs inside this lambda, so any failure reaches the single cleanup
  // below, which removes the partial folder.
  auto result = [&]() -> Result {
    auto folder = open_folder(versions_fd, name.c_str(), false);
    if (!folder) return std::unexpected(folder.error());
    if (auto unpacked = unpack_archive(request.package_fd, folder->get(), request.limits); !unpacked) return unpacked;
    if (auto program = check_client_program(folder->get()); !program) return program;
    // syncfs flushes the whole file system holding the new folder, so its files are on disk before
    // the folder gets its version name.
    if (::syncfs(folder->get()) != 0) return std::unexpected(failure("cannot flush the new version"));
    return {};
  }();
  if (!result) {
    (void)remove_tree_at(versions_fd, name);
    return std::unexpected(result.error());
  }
  return name;
}

// versions/<version> := the unpacked folder. A folder of that name left by an
// earlier attempt that `current` does not lead to is moved aside first.
Result move_into_place(int versions_fd, const std::string& unpacked, const std::string& version) {
  // Renaming onto an existing non-empty folder fails with EEXIST or ENOTEMPTY. In that case the
  // old folder moves to a random stale name, the new one takes its place, and the old one is
  // deleted.
  if (::renameat(versions_fd, unpacked.c_str(), versions_fd, version.c_str()) == 0) return {};
  if (errno != EEXIST && errno != ENOTEMPTY) return std::unexpected(failure("cannot move the new version into place"));
  const std::string stale = random_name(".stale-");
  if (::renameat(versions_fd, version.c_str(), versions_fd, stale.c_str()) != 0 ||
      ::renameat(versions_fd, unpacked.c_str(), versions_fd, version.c_str()) != 0)
    return std::unexpected(failure("cannot move the new version into place"));
  (void)remove_tree_at(versions_fd, stale);
  return {};
}

Result swap_current(int root_fd, const std::string& version) {
  const std::string link = random_name(".current-");
  const std::string target = std::string(kVersionsFolder) + "/" + version;
  // The target is relative, "versions/<version>", and resolves from the root where the link lives.
  if (::symlinkat(target.c_str(), root_fd, link.c_str()) != 0) return std::unexpected(failure("cannot make the link"));
  // Renaming the new link over `current` replaces it in one step, so a reader sees either the old
  // target or the new one, never neither.
  if (::renameat(root_fd, link.c_str(), root_fd, std::string(kCurrentLink).c_str()) != 0) {
    // The message is built before the cleanup unlink, which could change errno.
    const std::string message = failure("cannot switch to the new version");
    ::unlinkat(root_fd, link.c_str(), 0);
    return std::unexpected(message);
  }
  // Flushing the root makes the rename of the link durable.
  if (::fsync(root_fd) != 0) return std::unexpected(failure("cannot flush the install folder"));
  return {};
}

// Removes every entry of versions/ but `keep`, and stray links in the root.
void prune(int root_fd, int versions_fd, const std::set<std::string>& keep) {
  std::vector<std::string> names;
  (void)orvex::platform::read_entries(versions_fd, [&](std::string_view name, unsigned char) {
    // Every entry not kept is removed, hidden .unpack- and .stale- leftovers included; removal
    // errors are ignored.
    if (!keep.contains(std::string(name))) names.emplace_back(name);
  });
  for (const auto& name : names) (void)remove_tree_at(versions_fd, name);
  names.clear();
  UniqueFd listing(::openat(root_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!listing) return;
  (void)orvex::platform::read_entries(listing.get(), [&](std::string_view name, unsigned char) {
    // Links named .current- are left behind by a swap that did not finish.
    if (name.starts_with(".current-")) names.emplace_back(name);
  });
  for (const auto& name : names) ::unlinkat(root_fd, name.c_str(), 0);
}

}  // namespace

Result install_package(const InstallRequest& request) {
  // A version must be a single visible name. It must not be empty or start with a dot, which also
  // refuses "." and ".." and the hidden work names, and it must contain no slash.
  if (request.version.empty() || request.version.front() == '.' || request.version.find('/') != std::string::npos)
    return std::unexpected("invalid version name");
  if (auto made = orvex::platform::make_folders(request.root, 0755); !made)
    return std::unexpected("cannot make the install folder: " + std::string(std::strerror(made.error())));
  UniqueFd root(::open(request.root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!root) return std::unexpected(failure("cannot open the install folder"));
  UniqueFd lock(::openat(root.get(), kLockFile, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  // The lock is released when `lock` closes on return, so installs into one root through this
  // function run one at a time.
  if (!lock || ::flock(lock.get(), LOCK_EX) != 0) return std::unexpected(failure("cannot lock the install folder"));
  auto versions = open_folder(root.get(), std::string(kVersionsFolder).c_str(), true);
  if (!versions) return std::unexpected(versions.error());
  const std::optional<std::string> previous = current_version(root.get());
  auto unpacked = unpack_aside(request, versions->get());
  if (!unpacked) return std::unexpected(unpacked.error());
  // The package is unpacked and checked before this early return, so a version that is already
  // current is skipped only after the package proves valid.
  if (previous == request.version) {
    (void)remove_tree_at(versions->get(), *unpacked);  // already installed and current
    return {};
  }
  if (auto placed = move_into_place(versions->get(), *unpacked, request.version); !placed) {
    (void)remove_tree_at(versions->get(), *unpacked);
    return placed;
  }
  // The versions folder is flushed before `current` points into it, so the renamed folder is
  // durable first.
  if (::fsync(versions->get()) != 0) return std::unexpected(failure("cannot flush the versions folder"));
  if (auto swapped = swap_current(root.get(), request.version); !swapped) return swapped;
  // The new version, the version `current` named before, and the running version when given are
  // kept; every other entry of versions/ is removed.
  std::set<std::string> keep{request.version};
  if (previous) keep.insert(*previous);
  if (request.running) keep.insert(*request.running);
  prune(root.get(), versions->get(), keep);
  return {};
}

}  // namespace orvex::client::update
