// Opening an object below a root folder by a path relative to the root's
// descriptor (openat2 with RESOLVE_BENEATH): a path that climbs out, or a
// folder swapped for a link while a walk runs, never leads outside.
#pragma once

#include <string>

namespace orvex::platform {

enum class BeneathLinks {
  Refuse,  // every symbolic link on the way fails (ELOOP)
  Inside,  // links are followed while they stay below the root (EXDEV otherwise)
};

// Opens `relative` ("." for the root itself) below `root_fd` with `flags`
// (O_CLOEXEC added); -1 with errno set on failure. Without openat2 (kernels
// before 5.6, some container filters) the final name is still never
// followed.
int open_beneath(int root_fd, const std::string& relative, int flags, BeneathLinks links = BeneathLinks::Refuse);

}  // namespace orvex::platform
