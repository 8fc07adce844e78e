/*
 * Removes a named entry under an open folder together with everything beneath it, recursing depth
 * first through folder descriptors.
 */
#include "update/tree_remove.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/dir_reader.hpp"

namespace orvex::client::update {

orvex::platform::OsResult<void> remove_tree_at(int parent_fd, const std::string& name) {
  struct stat info {};
  // Not following links makes a link to a folder look like a plain entry, so it is unlinked rather
  // than descended into. A name that is already gone counts as done.
  if (::fstatat(parent_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return {};
    return std::unexpected(errno);
  }
  if (S_ISDIR(info.st_mode)) {
    auto folder = orvex::platform::open_subfolder(parent_fd, name);
    if (!folder) return std::unexpected(folder.error());
    // Names are gathered before any removal, so the listing is never read while its entries
    // disappear.
    std::vector<std::string> names;
    auto listed = orvex::platform::read_entries(folder->get(), [&](std::string_view entry, unsigned char) {
      names.emplace_back(entry);
    });
    if (!listed) return listed;
    for (const auto& entry : names) {
      if (auto removed = remove_tree_at(folder->get(), entry); !removed) return removed;
    }
    if (::unlinkat(parent_fd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) return std::unexpected(errno);
    return {};
  }
  if (::unlinkat(parent_fd, name.c_str(), 0) != 0 && errno != ENOENT) return std::unexpected(errno);
  return {};
}

}  // namespace orvex::client::update
