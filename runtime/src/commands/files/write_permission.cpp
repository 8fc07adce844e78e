/*
 * Decides whether an existing regular file at `name` in `folder` may be written, judging by its
 * owner write bit and by faccessat with the effective ids. A missing or non-regular target passes.
 */
#include "commands/files/write_permission.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "workspace/handle_checks.hpp"

namespace orvex::runtime {

namespace {

// The owner's write bit speaks for the owner and for root, whom access()
// never refuses.
bool owner_bit_refuses(const struct stat& info) {
  const uid_t user = ::geteuid();
  return (user == 0 || user == info.st_uid) && (info.st_mode & S_IWUSR) == 0;
}

bool access_refuses(int folder, const std::string& name) {
  if (::faccessat(folder, name.c_str(), W_OK, AT_EACCESS) == 0) return false;
  // faccessat errors other than EACCES and EPERM are not treated as a refusal.
  return errno == EACCES || errno == EPERM;
}

}  // namespace

protocol::Status check_writable(int folder, const std::string& name, std::string_view display) {
  struct stat info {};
  // A failed fstatat, for example when there is no file yet, is no refusal.
  if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return {};
  if (!S_ISREG(info.st_mode)) return {};
  if (owner_bit_refuses(info) || access_refuses(folder, name)) {
    return fail(open_error(display, EACCES));
  }
  return {};
}

}  // namespace orvex::runtime
