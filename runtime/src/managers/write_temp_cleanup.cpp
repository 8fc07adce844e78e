/*
 * Walks the folder tree under a root depth-first, using an explicit stack, and removes regular
 * files whose names pass is_write_temp_name and whose modification time is not after a cutoff of
 * min_age before construction. Each folder is opened relative to its parent's descriptor, which
 * the pending entries share, so the descriptor stays open until all its subfolders are read. The
 * walk ends once max_entries entries have been seen in total or a stop is requested. It returns
 * how many files were removed.
 */
#include "managers/write_temp_cleanup.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <memory>
#include <utility>
#include <vector>

#include "managers/search_protected.hpp"
#include "managers/write_temp_name.hpp"
#include "platform/dir_reader.hpp"

namespace orvex::runtime {

namespace {

// A folder still to be read: its name inside an open parent folder.
struct PendingFolder {
  std::shared_ptr<const UniqueFd> parent;  // keeps `parent_fd` open; none for the root
  int parent_fd = AT_FDCWD;
  std::string name;
  std::size_t depth = 0;
};

class TempCleanup {
 public:
  TempCleanup(const TempCleanupLimits& limits, std::stop_token stop)
      : limits_(limits), stop_(std::move(stop)), cutoff_(std::time(nullptr) - limits.min_age.count()) {}

  std::size_t run(const std::string& root) {
    stack_.push_back(PendingFolder{nullptr, AT_FDCWD, root, 0});
    while (!stack_.empty() && going_on()) {
      PendingFolder item = std::move(stack_.back());
      stack_.pop_back();
      visit(item);
    }
    return removed_;
  }

 private:
  bool going_on() const { return seen_ < limits_.max_entries && !stop_.stop_requested(); }

  void visit(const PendingFolder& item) {
    auto opened = open_subfolder(item.parent_fd, item.name);
    if (!opened) return;
    const auto folder = std::make_shared<const UniqueFd>(std::move(*opened));
    auto reader = DirReader::open(folder->get());
    if (!reader) return;
    while (going_on()) {
      auto entry = reader->next();
      // A read error and the end of the folder both end this folder quietly.
      if (!entry || !entry->has_value()) return;
      ++seen_;
      const RawDirEntry& raw = **entry;
      auto type = entry_type(folder->get(), raw);
      if (!type) continue;
      // The root has depth 0. With max_depth 2, folders at depth 2 are still read, but their
      // subfolders are not pushed.
      if (*type == DT_DIR && item.depth < limits_.max_depth && !is_skipped_dir_name(raw.name)) {
        stack_.push_back(PendingFolder{folder, folder->get(), raw.name, item.depth + 1});
      } else if (*type == DT_REG && is_write_temp_name(raw.name)) {
        remove_if_stale(folder->get(), raw.name);
      }
    }
  }

  void remove_if_stale(int folder, const std::string& name) {
    struct stat info {};
    // Stat is run again without following links, so a file that has changed since the listing, or
    // a symlink, is not unlinked as a regular file.
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (!S_ISREG(info.st_mode) || info.st_mtim.tv_sec > cutoff_) return;
    // A failed unlink is skipped and not counted.
    if (::unlinkat(folder, name.c_str(), 0) == 0) ++removed_;
  }

  const TempCleanupLimits& limits_;
  const std::stop_token stop_;
  const std::time_t cutoff_;
  std::vector<PendingFolder> stack_;
  std::size_t seen_ = 0;
  std::size_t removed_ = 0;
};

}  // namespace

std::size_t remove_stale_write_temps(const std::string& root, const TempCleanupLimits& limits,
                                     std::stop_token stop) {
  return TempCleanup(limits, std::move(stop)).run(root);
}

}  // namespace orvex::runtime
