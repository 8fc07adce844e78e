#include "platform/make_folders.hpp"

#include <sys/stat.h>

#include <cerrno>

namespace orvex::platform {

// Creates each prefix ending before a slash, then the whole path, accepting EEXIST; "/a/b" tries
// "/a" then "/a/b", never an empty prefix.
OsResult<void> make_folders(const std::string& path, mode_t mode) {
  std::size_t at = 0;
  do {
    at = path.find('/', at + 1);
    const std::string prefix = path.substr(0, at);
    if (::mkdir(prefix.c_str(), mode) != 0 && errno != EEXIST) return std::unexpected(errno);
  } while (at != std::string::npos);
  return {};
}

}  // namespace orvex::platform
