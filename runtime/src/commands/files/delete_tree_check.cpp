/*
 * Walks the whole tree below a folder before a delete and fails on the first entry whose display
 * leaves the root or is protected; nothing is removed. TreeCheck keeps an explicit stack of
 * PendingFolder items, each naming a subfolder inside its parent's open descriptor. Each popped
 * folder is opened relative to that descriptor and listed, and every entry in it is checked. Real
 * folders are pushed to be read later, so the walk is depth-first and ends at the first failure.
 * The hook is told before each folder is opened.
 */
#include "commands/files/delete_tree_check.hpp"

#include <memory>
#include <vector>

#include "commands/files/delete_paths.hpp"
#include "commands/command_support/file_failures.hpp"
#include "messages/runtime_messages.hpp"
#include "platform/dir_reader.hpp"
#include "text/unicode.hpp"

namespace orvex::runtime {

namespace {

// A folder still to be read: its name inside an open parent folder.
struct PendingFolder {
  // Every child pushed from one folder shares this pointer, so that folder's descriptor stays open
  // until the last child has been popped and read.
  std::shared_ptr<const platform::UniqueFd> parent;  // keeps `parent_fd` open; none for the start
  int parent_fd = -1;
  std::string name;
  std::string path;
};

class TreeCheck {
 public:
  TreeCheck(std::string_view root, const DeleteStepHook& hook) : root_(root), hook_(hook) {}

  protocol::Status run(int folder_fd, const std::string& folder) {
    // The start is opened as "." relative to the checked descriptor instead of by path, so the
    // walk begins at the very folder that was checked.
    stack_.push_back(PendingFolder{nullptr, folder_fd, ".", folder});
    while (!stack_.empty()) {
      PendingFolder item = std::move(stack_.back());
      stack_.pop_back();
      if (auto checked = check_folder(item); !checked) return checked;
    }
    return {};
  }

 private:
  protocol::RuntimeError folder_error(const std::string& folder, int error_number) const {
    // Errors name the folder by its root-relative display, or by its lossy absolute path when it
    // has none.
    return io_error(relative_display(root_, folder).value_or(text::utf8_lossy(folder)), error_number);
  }

  protocol::Status check_folder(const PendingFolder& item) {
    notify(hook_, DeleteStep::CheckFolder, item.path);
    auto opened = platform::open_subfolder(item.parent_fd, item.name);
    if (!opened) return fail(folder_error(item.path, opened.error()));
    const auto folder = std::make_shared<const platform::UniqueFd>(std::move(*opened));
    auto reader = platform::DirReader::open(folder->get());
    if (!reader) return fail(folder_error(item.path, reader.error()));
    for (;;) {
      auto entry = reader->next();
      if (!entry) return fail(folder_error(item.path, entry.error()));
      // An empty entry ends the listing, so this folder holds nothing to refuse.
      if (!entry->has_value()) return {};
      auto type = platform::entry_type(folder->get(), **entry);
      if (!type) return fail(folder_error(item.path, type.error()));
      if (auto checked = check_entry(item, folder, **entry, *type); !checked) return checked;
    }
  }

  protocol::Status check_entry(const PendingFolder& item, const std::shared_ptr<const platform::UniqueFd>& folder,
                     const platform::RawDirEntry& entry, unsigned char type) {
    std::string path = platform::join_path(item.path, entry.name);
    const std::optional<std::string> relative = relative_display(root_, path);
    // No display means the joined path left the root or holds "." or ".."; that is an internal
    // failure, not a refusal.
    if (!relative) {
      return fail(protocol::runtime_error(protocol::ErrorCode::Internal,
                                messages::delete_tree_escaped(text::utf8_lossy(path))));
    }
    if (is_protected_delete_entry(*relative)) {
      // The refusal carries the display, the reason and the fs.delete permission in its details.
      return fail(protocol::RuntimeError{protocol::ErrorCode::PermissionDenied, messages::protected_path(*relative), false,
                               protocol::Json{{"path", *relative},
                                    {"reason", "protected_path"},
                                    {"required", "fs.delete"}}});
    }
    // Only real folders are walked; a link (to a folder or not) never is.
    if (type == DT_DIR) {
      stack_.push_back(PendingFolder{folder, folder->get(), entry.name, std::move(path)});
    }
    return {};
  }

  std::string_view root_;
  const DeleteStepHook& hook_;
  std::vector<PendingFolder> stack_;
};

}  // namespace

protocol::Status check_delete_tree(int folder_fd, const std::string& folder, std::string_view root,
                         const DeleteStepHook& hook) {
  return TreeCheck(root, hook).run(folder_fd, folder);
}

}  // namespace orvex::runtime
