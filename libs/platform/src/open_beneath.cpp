/*
 * Opens relative under root_fd with openat2 so resolution cannot leave root_fd's tree or pass
 * through /proc magic links, refusing every symbolic link when asked.
 */
#include "platform/open_beneath.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace orvex::platform {

int open_beneath(int root_fd, const std::string& relative, int flags, BeneathLinks links) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  if (links == BeneathLinks::Refuse) how.resolve |= RESOLVE_NO_SYMLINKS;
  const long fd = ::syscall(SYS_openat2, root_fd, relative.c_str(), &how, sizeof how);
  // Only ENOSYS leads to plain openat, which refuses just a final-component symbolic link; other
  // failures return -1 with errno.
  if (fd >= 0 || errno != ENOSYS) return static_cast<int>(fd);
  return ::openat(root_fd, relative.c_str(), flags | O_CLOEXEC | O_NOFOLLOW);
}

}  // namespace orvex::platform
