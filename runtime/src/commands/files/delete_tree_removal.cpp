#include "commands/files/delete_tree_removal.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/dir_reader.hpp"

namespace orvex::runtime {

namespace {

// A folder being emptied: its open descriptor and the subfolders still to go.
struct Frame {
  platform::UniqueFd fd;
  std::string name;  // inside the parent frame's folder
  std::string path;
  std::vector<std::string> subfolders;
};

platform::OsResult<void> unlink_entry(int folder_fd, const std::string& name, int flags) {
  if (::unlinkat(folder_fd, name.c_str(), flags) != 0 && errno != ENOENT) {
    return std::unexpected(errno);
  }
  return {};
}

// Removes every entry of the frame's folder that is not a folder and notes
// the subfolders. The names are read first, then removed.
platform::OsResult<void> remove_non_folders(Frame& frame) {
  auto reader = platform::DirReader::open(frame.fd.get());
  if (!reader) return std::unexpected(reader.error());
  std::vector<platform::RawDirEntry> entries;
  for (;;) {
    auto entry = reader->next();
    if (!entry) return std::unexpected(entry.error());
    if (!entry->has_value()) break;
    entries.push_back(std::move(**entry));
  }
  for (const platform::RawDirEntry& entry : entries) {
    auto type = platform::entry_type(frame.fd.get(), entry);
    if (!type && type.error() == ENOENT) continue;
    if (!type) return std::unexpected(type.error());
    if (*type == DT_DIR) {
      frame.subfolders.push_back(entry.name);
    } else if (auto removed = unlink_entry(frame.fd.get(), entry.name, 0); !removed) {
      return removed;
    }
  }
  return {};
}

// Opens the next subfolder of `parent` as a new frame; none when it is gone,
// or when it was replaced by a link or file, which is then removed as it is.
platform::OsResult<std::optional<Frame>> enter_next(Frame& parent, const DeleteStepHook& hook) {
  std::string name = std::move(parent.subfolders.back());
  parent.subfolders.pop_back();
  std::string path = platform::join_path(parent.path, name);
  notify(hook, DeleteStep::RemoveFolder, path);
  auto child = platform::open_subfolder(parent.fd.get(), name);
  if (child) return std::optional<Frame>(Frame{std::move(*child), std::move(name), std::move(path), {}});
  if (child.error() == ENOENT) return std::optional<Frame>{};
  if (child.error() == ELOOP || child.error() == ENOTDIR) {
    if (auto removed = unlink_entry(parent.fd.get(), name, 0); !removed) {
      return std::unexpected(removed.error());
    }
    return std::optional<Frame>{};
  }
  return std::unexpected(child.error());
}

}  // namespace

platform::OsResult<void> empty_tree(int folder_fd, const std::string& folder, const DeleteStepHook& hook) {
  auto first = platform::open_subfolder(folder_fd, ".");
  if (!first) return std::unexpected(first.error());
  std::vector<Frame> frames;
  frames.push_back(Frame{std::move(*first), folder, folder, {}});
  if (auto cleared = remove_non_folders(frames.back()); !cleared) return cleared;
  while (frames.size() > 1 || !frames.back().subfolders.empty()) {
    if (!frames.back().subfolders.empty()) {
      auto child = enter_next(frames.back(), hook);
      if (!child) return std::unexpected(child.error());
      if (!child->has_value()) continue;
      frames.push_back(std::move(**child));
      if (auto cleared = remove_non_folders(frames.back()); !cleared) return cleared;
      continue;
    }
    const Frame done = std::move(frames.back());
    frames.pop_back();
    if (auto removed = unlink_entry(frames.back().fd.get(), done.name, AT_REMOVEDIR); !removed) {
      return removed;
    }
  }
  return {};
}

}  // namespace orvex::runtime
