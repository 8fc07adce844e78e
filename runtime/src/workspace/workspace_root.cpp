/*
 * Checks the --workspace folder once at start. open_root opens it and reads back the kernel's path
 * for that descriptor. validate_workspace_root then refuses a non-folder, the filesystem root, the
 * home folder itself, or anything at or below a system folder, and it returns the canonical path.
 * Each refusal is an INTERNAL, non-retryable error with a reason in its details.
 */
#include "workspace/workspace_root.hpp"

#include <sys/stat.h>

#include <cstdlib>

#include "messages/runtime_messages.hpp"
#include "platform/fd_path.hpp"
#include "text/unicode.hpp"
#include "workspace/handle_checks.hpp"

namespace orvex::runtime {

namespace {

const std::vector<std::string> kSystemDirs = {
    "/bin",    "/boot", "/dev", "/etc",  "/lib", "/lib32", "/lib64",
    "/libx32", "/proc", "/run", "/sbin", "/sys", "/usr",
};

struct OpenedRoot {
  platform::UniqueFd fd;
  std::string canonical;
};

protocol::Result<OpenedRoot> open_root(const std::string& root) {
  auto fd = platform::open_path_fd(root, 0);
  // An open failure is carried into the same branch as a failed path lookup, so both report
  // workspace_root_unavailable with the OS error text.
  platform::OsResult<std::string> canonical =
      fd ? platform::fd_path(fd->get()) : platform::OsResult<std::string>(std::unexpected(fd.error()));
  if (!canonical) {
    return fail(root_error("workspace_root_unavailable",
                           messages::root_unavailable(text::utf8_lossy(root),
                                                      protocol::os_error_text(canonical.error()))));
  }
  return OpenedRoot{std::move(*fd), std::move(*canonical)};
}

bool is_directory(int fd) {
  struct stat info {};
  // The test runs on the opened descriptor, so a link is judged by what it points to.
  return ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
}

bool is_home(const std::string& canonical, const RootRules& rules) {
  if (!rules.home) return false;
  auto home = platform::canonical_path(*rules.home);
  // Only equality is refused: folders below home stay valid roots, and an unset or unresolvable
  // HOME refuses nothing.
  return home && *home == canonical;
}

bool is_system_dir(const std::string& canonical, const RootRules& rules) {
  for (const std::string& dir : rules.system_dirs) {
    // Each system folder is canonicalized too, so a /bin that links to /usr/bin still matches;
    // folders that cannot be resolved are skipped.
    auto system = platform::canonical_path(dir);
    if (system && is_under_root(*system, canonical)) return true;
  }
  return false;
}

}  // namespace

RootRules process_root_rules() {
  RootRules rules;
  if (const char* home = std::getenv("HOME")) rules.home = home;
  rules.system_dirs = kSystemDirs;
  return rules;
}

protocol::RuntimeError root_error(std::string_view reason, std::string message) {
  return protocol::RuntimeError{protocol::ErrorCode::Internal, std::move(message), false, protocol::Json{{"reason", reason}}};
}

protocol::Result<std::string> validate_workspace_root(const std::string& root, const RootRules& rules) {
  auto opened = open_root(root);
  if (!opened) return fail(std::move(opened.error()));
  const std::string& canonical = opened->canonical;
  if (!is_directory(opened->fd.get())) {
    return fail(root_error("workspace_root_not_a_directory",
                           messages::root_not_directory(text::utf8_lossy(canonical))));
  }
  if (canonical == "/") {
    return fail(root_error("workspace_root_is_filesystem_root",
                           std::string(messages::kRootIsFilesystemRoot)));
  }
  if (is_home(canonical, rules)) {
    return fail(root_error("workspace_root_is_home", std::string(messages::kRootIsHome)));
  }
  if (is_system_dir(canonical, rules)) {
    return fail(root_error("workspace_root_is_system_dir",
                           messages::root_is_system_dir(text::utf8_lossy(canonical))));
  }
  return canonical;
}

protocol::Result<std::string> validate_workspace_root(const std::string& root) {
  return validate_workspace_root(root, process_root_rules());
}

}  // namespace orvex::runtime
