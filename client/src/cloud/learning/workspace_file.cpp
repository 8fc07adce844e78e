#include "cloud/learning/workspace_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/fd_path.hpp"

namespace orvex::client::cloud {

std::expected<platform::UniqueFd, FileOpenFault> open_regular_beneath(int root_fd, const std::string& relative,
                                                                      platform::BeneathLinks links) {
  platform::UniqueFd path_fd(platform::open_beneath(root_fd, relative, O_PATH, links));
  if (!path_fd) return std::unexpected(FileOpenFault{errno});
  struct stat info {};
  if (::fstat(path_fd.get(), &info) != 0) return std::unexpected(FileOpenFault{errno});
  if (!S_ISREG(info.st_mode)) return std::unexpected(FileOpenFault{0});
  auto readable = platform::reopen_fd(path_fd.get(), O_RDONLY | O_NOCTTY);
  if (!readable) return std::unexpected(FileOpenFault{readable.error()});
  return std::move(*readable);
}

}  // namespace orvex::client::cloud
