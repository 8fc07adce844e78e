/*
 * Walks a folder tree depth-first from a stack of pending folders, each opened relative to its
 * parent's descriptor, and unlinks regular files that carry the temporary-write name and are older
 * than a cutoff. One TempCleanup object holds the whole walk's state: the cutoff fixed at
 * construction, the stack, and the counts of entries seen and files removed. The entry cap and the
 * stop token are checked before each folder and before each entry, so either one can end the walk
 * in the middle of a folder.
 */
#include "commands/files/write_temp_cleanup.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <ctime>
#include <mutex>
#include <memory>
#include <utility>
#include <vector>

#include "commands/command_support/search_protected.hpp"
#include "commands/command_support/write_temp_name.hpp"
#include "platform/dir_reader.hpp"

namespace orvex::runtime {

namespace {

struct PendingFolder {
  platform::FolderAt at;
  std::size_t depth = 0;
};

class TempCleanup {
 public:
  // The cutoff is fixed once: with min_age 3600 and a clock reading T, cutoff_ is T-3600, so a
  // file last changed at T-3599 is kept and one changed at T-3600 is removed.
  TempCleanup(const TempCleanupLimits& limits, std::stop_token stop)
      : limits_(limits), stop_(std::move(stop)), cutoff_(std::time(nullptr) - limits.min_age.count()) {}

  std::size_t run(const std::string& root) {
    // The root has no owning descriptor and its name is resolved against AT_FDCWD; popping from
    // the back makes the walk depth-first.
    stack_.push_back(PendingFolder{platform::FolderAt{nullptr, AT_FDCWD, root}, 0});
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
    auto opened = platform::open_subfolder(item.at.parent_fd, item.at.name);
    if (!opened) return;
    // Every pending child gets a share of this descriptor in its FolderAt, so the folder stays
    // open until each child has been opened relative to it.
    const auto folder = std::make_shared<const platform::UniqueFd>(std::move(*opened));
    const int fd = folder->get();
    (void)platform::read_entries(fd, [&](std::string_view name, unsigned char type) {
      if (!going_on()) return;
      ++seen_;
      // When the listing gives no type, the type is looked up; an entry whose type cannot be
      // learned is skipped but still counts toward max_entries.
      if (type == DT_UNKNOWN) {
        auto known = platform::entry_type(fd, platform::RawDirEntry{std::string(name), type});
        if (!known) return;
        type = *known;
      }
      if (type == DT_DIR && item.depth < limits_.max_depth && !is_skipped_dir_name(name)) {
        stack_.push_back(PendingFolder{platform::FolderAt{folder, fd, std::string(name)}, item.depth + 1});
      } else if (type == DT_REG && is_write_temp_name(name)) {
        remove_if_stale(fd, name.data());
      }
    });
  }

  void remove_if_stale(int folder, const char* name) {
    struct stat info {};
    if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return;
    // The entry is checked again, without following a link, and a file changed after the cutoff is
    // kept.
    if (!S_ISREG(info.st_mode) || info.st_mtim.tv_sec > cutoff_) return;
    if (::unlinkat(folder, name, 0) == 0) ++removed_;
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

void run_start_up_temp_cleanup(const std::string& root, std::stop_token stop,
                               const TempCleanupLimits& limits) {
  std::mutex mutex;
  std::condition_variable_any stopped;
  std::unique_lock lock(mutex);
  // The predicate never holds, so the wait ends only when the delay runs out or a stop is
  // requested.
  stopped.wait_for(lock, stop, limits.delay, [] { return false; });
  if (stop.stop_requested()) return;
  remove_stale_write_temps(root, limits, std::move(stop));
}

}  // namespace orvex::runtime
