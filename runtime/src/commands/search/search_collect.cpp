/*
 * Walks a folder tree below a root descriptor, depth first. list_candidates opens one folder
 * beneath the root, reads its entries, drops dot names, links, unreadable entries, write-temp
 * files and skipped folder names, and returns the rest sorted by display path.
 * collect_search_files goes through that list in order, recursing into each folder as it is met
 * and appending files to the shared SearchWalk. The SearchWalk gathers the files, the skipped
 * count and the timed_out and truncated flags across every level of the recursion.
 */
#include "commands/search/search_collect.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "commands/command_support/search_protected.hpp"
#include "commands/command_support/write_temp_name.hpp"
#include "commands/search/search_result.hpp"
#include "commands/command_support/file_failures.hpp"
#include "text/unicode.hpp"

namespace orvex::runtime {

namespace {

// `display` is the lossy UTF-8 form used for sorting and showing; `relative` keeps the raw name
// bytes so the entry can still be opened.
struct Candidate {
  std::string display;
  std::string relative;
  unsigned char type = DT_UNKNOWN;  // DT_DIR for a folder to walk
};

// closedir also closes the descriptor given to fdopendir, so once a DirHandle holds it that
// descriptor must not be closed again.
struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

bool is_dot_name(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

std::string child_of(const std::string& parent, std::string_view name, bool root) {
  return root ? std::string(name) : parent + "/" + std::string(name);
}

// The entry's type without following a link; DT_UNKNOWN when it cannot be
// told.
unsigned char entry_type(DIR* dir, const dirent& entry) {
  // d_type is used when the file system fills it; otherwise fstatat on the folder's own descriptor
  // with AT_SYMLINK_NOFOLLOW, so a link reports DT_LNK and not its target's type.
  if (entry.d_type != DT_UNKNOWN) return entry.d_type;
  struct stat info {};
  if (::fstatat(::dirfd(dir), entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) return DT_UNKNOWN;
  return static_cast<unsigned char>(IFTODT(info.st_mode));
}

// The folder's candidates sorted by display path; links and entries whose
// type cannot be read are counted as skipped, skipped folder names left out.
protocol::Result<std::vector<Candidate>> list_candidates(int root_fd, const std::string& relative,
                                               const std::string& display, SearchWalk& walk) {
  // An empty `relative` is the search root itself, opened as ".".
  const int fd = open_beneath(root_fd, relative.empty() ? "." : relative, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return fail(io_error(display, errno));
  DirHandle dir(::fdopendir(fd));
  // Before fdopendir succeeds the descriptor is not owned by DirHandle, so it is closed here;
  // errno is saved first because close may change it.
  if (!dir) {
    const int error = errno;
    ::close(fd);
    return fail(io_error(display, error));
  }
  // At the root, children are shown by bare name, e.g. "src" rather than "./src".
  const bool at_root = display == ".";
  std::vector<Candidate> candidates;
  for (;;) {
    // readdir returns null both at the end and on failure, so errno is cleared before each call
    // and only a nonzero errno afterwards counts as a failure.
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      // An entry the listing cannot give is skipped; the listing ends there.
      if (errno != 0) saturating_increment(walk.skipped);
      break;
    }
    if (is_dot_name(entry->d_name)) continue;
    const unsigned char type = entry_type(dir.get(), *entry);
    if (type == DT_UNKNOWN || type == DT_LNK) {
      saturating_increment(walk.skipped);
      continue;
    }
    const std::string_view name = entry->d_name;
    if (type == DT_REG && is_write_temp_name(name)) continue;
    // The skipped-folder test sees the lossy display name, while `relative` keeps the raw bytes.
    const std::string shown = text::utf8_lossy(name);
    if (type == DT_DIR && is_skipped_dir_name(shown)) continue;
    candidates.push_back(Candidate{child_of(display, shown, at_root),
                                   child_of(relative, name, relative.empty()), type});
  }
  // A stable sort keeps readdir order for two raw names that convert to the same display name.
  std::stable_sort(candidates.begin(), candidates.end(),
            [](const Candidate& a, const Candidate& b) { return a.display < b.display; });
  return candidates;
}

}  // namespace

protocol::Status collect_search_files(int root_fd, const std::string& relative, const std::string& display,
                            SearchWalk& walk, std::uint32_t max_files, const Deadline& deadline) {
  if (deadline_passed(deadline)) {
    walk.timed_out = walk.truncated = true;
    return {};
  }
  auto candidates = list_candidates(root_fd, relative, display, walk);
  // A folder that cannot be listed fails the whole walk, enclosing folders included.
  if (!candidates) return fail(std::move(candidates.error()));
  for (Candidate& candidate : *candidates) {
    if (deadline_passed(deadline)) {
      walk.timed_out = walk.truncated = true;
      return {};
    }
    if (candidate.type == DT_DIR) {
      auto done = collect_search_files(root_fd, candidate.relative, candidate.display, walk,
                                       max_files, deadline);
      // A failed or timed-out sub-folder ends this folder too; one that stopped at max_files
      // returns success, and this folder goes on.
      if (!done || walk.timed_out) return done;
      continue;
    }
    // Checked before appending, so files.size() never exceeds max_files; with max_files 2 the
    // third file sets truncated and ends only this folder's loop.
    if (walk.files.size() >= max_files) {
      walk.truncated = true;
      return {};
    }
    // Types other than DT_REG and DT_DIR, such as FIFOs or sockets, are kept with `regular` false.
    walk.files.push_back(
        SearchFile{std::move(candidate.display), std::move(candidate.relative), candidate.type == DT_REG});
  }
  return {};
}

}  // namespace orvex::runtime
