/*
 * Finds a base folder in the environment and makes under it the private folder
 * "orvex-runtime/empty-hooks", returning its path only after checking that it belongs to this
 * user, has mode 0700 and is empty. Each level is made and opened relative to its parent's
 * descriptor, so the checks apply to the folders actually opened. Any OS error becomes
 * hooks_dir_unavailable.
 */
#include "commands/git/git_hooks.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "commands/git/git_errors.hpp"
#include "platform/dir_reader.hpp"
#include "platform/make_folders.hpp"

namespace orvex::runtime {

namespace {

constexpr const char* kOwnFolder = "orvex-runtime";
constexpr const char* kHooksFolder = "empty-hooks";

bool is_absolute(const std::optional<std::string>& path) { return path && path->starts_with('/'); }

platform::OsResult<platform::UniqueFd> open_folder(const std::string& path) {
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return std::unexpected(errno);
  return fd;
}

// Makes `name` inside `parent` if missing and opens it without following a
// link; it must be a folder of this user with mode 0700.
platform::OsResult<platform::UniqueFd> private_folder(int parent, const char* name) {
  // EEXIST is accepted so a folder made by an earlier run is reused; it then faces the same checks
  // as a new one.
  if (::mkdirat(parent, name, 0700) != 0 && errno != EEXIST) return std::unexpected(errno);
  auto fd = platform::open_subfolder(parent, name);
  if (!fd) return fd;
  struct stat info {};
  if (::fstat(fd->get(), &info) != 0) return std::unexpected(errno);
  if (!S_ISDIR(info.st_mode)) return std::unexpected(ENOTDIR);
  // The mask keeps the set-id and sticky bits, so 0755 or 01700 is refused with EPERM, as is a
  // folder owned by another user.
  if (info.st_uid != ::geteuid() || (info.st_mode & 07777) != 0700) return std::unexpected(EPERM);
  return fd;
}

platform::OsResult<void> check_empty(int folder) {
  auto reader = platform::DirReader::open(folder);
  if (!reader) return std::unexpected(reader.error());
  auto entry = reader->next();
  if (!entry) return std::unexpected(entry.error());
  // Any entry returned by the first read ends with ENOTEMPTY.
  if (*entry) return std::unexpected(ENOTEMPTY);
  return {};
}

platform::OsResult<std::string> prepare_hooks_dir(const std::string& base) {
  if (auto made = platform::make_folders(base); !made) return std::unexpected(made.error());
  auto base_fd = open_folder(base);
  if (!base_fd) return std::unexpected(base_fd.error());
  auto own = private_folder(base_fd->get(), kOwnFolder);
  if (!own) return std::unexpected(own.error());
  auto hooks = private_folder(own->get(), kHooksFolder);
  if (!hooks) return std::unexpected(hooks.error());
  if (auto empty = check_empty(hooks->get()); !empty) return std::unexpected(empty.error());
  // The path is joined from the names: base "/h/.cache" gives
  // "/h/.cache/orvex-runtime/empty-hooks".
  return platform::join_path(platform::join_path(base, kOwnFolder), kHooksFolder);
}

}  // namespace

std::optional<std::string> hooks_base_dir(EnvLookup lookup) {
  // XDG_RUNTIME_DIR is tried first, then XDG_CACHE_HOME, then HOME with ".cache"; unset or
  // relative values are passed over, so with only HOME="/h" the base is "/h/.cache".
  if (auto runtime_dir = lookup_env(lookup, "XDG_RUNTIME_DIR"); is_absolute(runtime_dir))
    return runtime_dir;
  if (auto cache = lookup_env(lookup, "XDG_CACHE_HOME"); is_absolute(cache)) return cache;
  if (auto home = lookup_env(lookup, "HOME"); is_absolute(home)) return platform::join_path(*home, ".cache");
  return std::nullopt;
}

protocol::Result<std::string> empty_hooks_dir(EnvLookup lookup) {
  const auto base = hooks_base_dir(lookup);
  // With no usable base, the error carries ENOENT.
  if (!base) return fail(hooks_dir_unavailable(ENOENT));
  auto folder = prepare_hooks_dir(*base);
  if (!folder) return fail(hooks_dir_unavailable(folder.error()));
  return std::move(*folder);
}

}  // namespace orvex::runtime
