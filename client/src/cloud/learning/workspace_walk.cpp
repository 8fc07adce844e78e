#include "cloud/learning/workspace_walk.hpp"

#include <fcntl.h>

#include "cloud/learning/draft_priority.hpp"
#include "platform/dir_reader.hpp"
#include "platform/open_beneath.hpp"
#include "text/unicode.hpp"

namespace orvex::client::cloud {
namespace {

struct PendingFolder {
  std::string relative;  // "" for the root
  std::size_t depth = 0;
};

std::string child_path(const std::string& folder, std::string_view name) {
  return folder.empty() ? std::string(name) : folder + "/" + std::string(name);
}

class Walk {
 public:
  Walk(int root_fd, const WalkLimits& limits) : root_fd_(root_fd), limits_(limits) {}

  WalkResult run() {
    std::vector<PendingFolder> stack{{"", 0}};
    while (!stack.empty() && !stopped_) {
      PendingFolder folder = std::move(stack.back());
      stack.pop_back();
      list(folder, stack);
    }
    return std::move(result_);
  }

 private:
  void list(const PendingFolder& folder, std::vector<PendingFolder>& stack) {
    platform::UniqueFd fd(platform::open_beneath(root_fd_, folder.relative.empty() ? "." : folder.relative,
                                                 O_RDONLY | O_DIRECTORY | O_NOCTTY));
    if (!fd) return;
    (void)platform::read_entries(fd.get(), [&](std::string_view name, unsigned char type) {
      if (stopped_) return;
      if (++seen_ > limits_.max_entries) {
        stopped_ = result_.cut_short = true;
        return;
      }
      if (type == DT_UNKNOWN) {
        auto known = platform::entry_type(fd.get(), platform::RawDirEntry{std::string(name), type});
        if (!known) return;
        type = *known;
      }
      if (type == DT_DIR) {
        if (is_draft_skipped_folder(name)) return;
        if (folder.depth + 1 > limits_.max_depth) {
          result_.cut_short = true;
          return;
        }
        stack.push_back({child_path(folder.relative, name), folder.depth + 1});
      } else if (type == DT_REG) {
        add_file(child_path(folder.relative, name));
      }
    });
  }

  void add_file(std::string relative) {
    WalkedFile file;
    file.display = text::utf8_lossy(relative);
    file.priority = draft_priority(file.display);
    file.relative = std::move(relative);
    if (result_.tree.size() < limits_.tree_size) result_.tree.push_back(file.display);
    result_.candidates.push_back(std::move(file));
  }

  int root_fd_;
  const WalkLimits& limits_;
  std::size_t seen_ = 0;
  bool stopped_ = false;
  WalkResult result_;
};

}  // namespace

WalkResult walk_workspace(int root_fd, const WalkLimits& limits) { return Walk(root_fd, limits).run(); }

}  // namespace orvex::client::cloud
