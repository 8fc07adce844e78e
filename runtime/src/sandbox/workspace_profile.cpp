/*
 * Builds a workspace's sandbox profile. The workspace path is canonicalised and hashed into a
 * profile name. Then, under one runtime-wide lock, these steps run in order: the profile folder is
 * made and checked to be ours, its tmp folder is made, the link to the workspace is placed, and
 * the git settings file is written. Every failure becomes a sandbox_driver_error naming the stage
 * that failed.
 */
#include "sandbox/workspace_profile.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "messages/runtime_messages.hpp"
#include "platform/fd_path.hpp"
#include "platform/make_folders.hpp"
#include "sandbox/git_identity.hpp"
#include "text/sha256.hpp"

using orvex::protocol::Status;
using orvex::protocol::Result;
using orvex::protocol::ErrorCode;
using orvex::protocol::Json;
using orvex::protocol::RuntimeError;
using orvex::protocol::os_error_text;
using orvex::protocol::runtime_error;
using orvex::protocol::with_details;

using orvex::platform::OsResult;
using orvex::platform::canonical_path;
using orvex::platform::is_folder;
using orvex::platform::join_path;
using orvex::platform::make_folders;

namespace orvex::runtime {

namespace {

constexpr std::string_view kLinkName = "orvex_ws";

// A function-local static, so the mutex exists on first use whatever the order of static
// initialisation.
std::mutex& preparation_mutex() {
  static std::mutex mutex;
  return mutex;
}

// The profile folder must be a real folder of ours, not a link planted there.
int check_own_folder(const std::string& path) {
  struct stat info {};
  // Returns lstat's errno, ENOTDIR, EPERM, or 0 when every check passes; ownership is compared
  // against the effective uid.
  if (::lstat(path.c_str(), &info) != 0) return errno;
  if (!S_ISDIR(info.st_mode)) return ENOTDIR;
  if (info.st_uid != ::geteuid()) return EPERM;
  return 0;
}

bool points_at(const std::string& link, const std::string& target) {
  std::string text(4096, '\0');
  // readlink adds no terminator and fills the whole buffer when it may have cut the text, so a
  // 4096-byte result never matches. Otherwise both the length and the bytes must equal the target;
  // e.g. "/w/x" against "/w" fails.
  const ssize_t got = ::readlink(link.c_str(), text.data(), text.size());
  return got >= 0 && static_cast<std::size_t>(got) < text.size() &&
         text.compare(0, static_cast<std::size_t>(got), target) == 0 &&
         static_cast<std::size_t>(got) == target.size();
}

RuntimeError link_error(const WorkspaceProfile& profile, int error) {
  return sandbox_driver_error(
      "mklink_junction", messages::link_not_made(error, profile.link, profile.workspace, os_error_text(error)));
}

Status make_link(const WorkspaceProfile& profile) {
  if (points_at(profile.link, profile.workspace)) return {};
  struct stat info {};
  // Only a link is removed; any other entry at this path stays, so symlink then fails with EEXIST
  // and the preparation stops.
  if (::lstat(profile.link.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
    (void)::unlink(profile.link.c_str());
  // Another runtime may have made the same link in the meantime.
  if (::symlink(profile.workspace.c_str(), profile.link.c_str()) != 0 &&
      !(errno == EEXIST && points_at(profile.link, profile.workspace)))
    return fail(link_error(profile, errno));
  // The link must resolve to a folder; otherwise it is reported as ENOTDIR.
  if (!is_folder(profile.link)) return fail(link_error(profile, ENOTDIR));
  return {};
}

}  // namespace

RuntimeError sandbox_driver_error(std::string_view stage, std::string_view message) {
  return with_details(
      runtime_error(ErrorCode::PermissionDenied, messages::sandbox_driver(message)),
      Json{{"driver", "linux_landlock"}, {"reason", "os_sandbox_unavailable"}, {"stage", stage}});
}

std::string git_settings_path(const WorkspaceProfile& profile) {
  return join_path(profile.folder, "gitconfig");
}

std::string temp_folder_path(const WorkspaceProfile& profile) {
  return join_path(profile.folder, "tmp");
}

std::string profile_name(std::string_view canonical_workspace) {
  // The 64 hex digits of the digest are cut to 32, so equal canonical paths always share a
  // profile.
  return "orvex.fs." + text::sha256_hex(canonical_workspace).substr(0, 32);
}

std::optional<std::string> profiles_base(EnvLookup lookup) {
  std::optional<std::string> data = lookup_env(lookup, "XDG_DATA_HOME");
  // XDG_DATA_HOME counts only when absolute; e.g. a relative one with HOME "/home/u" gives
  // "/home/u/.local/share/orvex/sandbox".
  if (!data || !data->starts_with('/')) {
    const std::optional<std::string> home = lookup_env(lookup, "HOME");
    if (!home || !home->starts_with('/')) return std::nullopt;
    data = join_path(*home, ".local/share");
  }
  return join_path(*data, "orvex/sandbox");
}

Result<WorkspaceProfile> prepare_workspace_profile(const std::string& root, EnvLookup lookup) {
  // Canonicalising first makes two spellings of one workspace map to the same name and folder.
  auto canonical = canonical_path(root);
  if (!canonical)
    return fail(sandbox_driver_error("canonicalize_workspace",
                                     root + ": " + os_error_text(canonical.error())));
  WorkspaceProfile profile;
  profile.workspace = std::move(*canonical);
  profile.name = profile_name(profile.workspace);
  const std::optional<std::string> base = profiles_base(lookup);
  if (!base) return fail(sandbox_driver_error("profile_folder", messages::kNoProfileBase));
  profile.folder = join_path(*base, profile.name);
  profile.link = join_path(profile.folder, kLinkName);

  // The lock covers every step that touches the file system, so two preparations within this
  // runtime never interleave on the folder, link or settings file.
  std::lock_guard lock(preparation_mutex());
  OsResult<void> made = make_folders(profile.folder);
  // error carries the first failure of folder creation, the ownership check or the tmp folder; 0
  // means all three passed.
  int error = made ? check_own_folder(profile.folder) : made.error();
  if (error == 0) {
    made = make_folders(temp_folder_path(profile));
    if (!made) error = made.error();
  }
  if (error != 0)
    return fail(sandbox_driver_error("profile_folder", profile.folder + ": " + os_error_text(error)));
  if (Status linked = make_link(profile); !linked) return fail(std::move(linked.error()));
  const std::string settings = git_settings_path(profile);
  // The settings file is written on every preparation, with the identity user_git_identity answers
  // then.
  if (auto written = write_file_replacing(settings, git_settings_text(user_git_identity()));
      !written)
    return fail(sandbox_driver_error("profile_folder", settings + ": " + os_error_text(written.error())));
  return profile;
}

}  // namespace orvex::runtime
