/*
 * Lists a folder, and with recursion its subfolders, by a depth-first walk over an explicit stack.
 * Each folder is opened relative to its parent's descriptor, and its kept entries have their own
 * attributes read without following links. The entries are sorted by path before take appends
 * them, so the entry limit cuts in path order within one folder. Subfolders share their parent's
 * descriptor through a shared pointer. The final listing is sorted once more, and any failure
 * discards it.
 */
#include "commands/files/directory_list.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>

#include "commands/command_support/write_temp_name.hpp"
#include "commands/command_support/file_failures.hpp"
#include "messages/runtime_messages.hpp"
#include "platform/dir_reader.hpp"
#include "text/unicode.hpp"

namespace orvex::runtime {

namespace {

struct PendingFolder {
  // The start is named by its absolute path against AT_FDCWD, and every other folder by its name
  // inside its parent's open descriptor.
  platform::FolderAt at;
  std::string display;
  // The start is 0, so its own entries have depth 1.
  std::uint64_t depth = 0;
};

// One kept entry of a folder; `name` is kept for a folder, to walk it.
struct Candidate {
  DirectoryEntry entry;
  std::string name;
  bool is_folder = false;
};

struct ReadFolder {
  std::shared_ptr<const platform::UniqueFd> fd;
  std::vector<Candidate> candidates;  // sorted by path
};

protocol::RuntimeError not_a_directory(std::string_view display, std::string_view suffix) {
  return protocol::with_detail(
      protocol::invalid_request("not_a_directory", messages::not_a_directory(display) + std::string(suffix)),
      "path", display);
}

// Parent "." and name "a" give "a"; parent "a" and name "b" give "a/b". A name that is not valid
// UTF-8 is replaced lossily, so two raw names can end up with one display.
std::string child_display(std::string_view parent, std::string_view name) {
  std::string out;
  out.reserve(parent.size() + 1 + name.size());
  if (parent != ".") {
    out += parent;
    out += '/';
  }
  if (text::is_valid_utf8(name)) out += name;
  else out += text::utf8_lossy(name);
  return out;
}

class Lister {
 public:
  explicit Lister(const ListOptions& options) : options_(options) {}

  protocol::Result<DirectoryListing> run(const std::string& absolute, std::string_view display) {
    stack_.push_back(PendingFolder{platform::FolderAt{nullptr, AT_FDCWD, absolute}, std::string(display), 0});
    // Once truncated, folders still on the stack are never read.
    while (!stack_.empty() && !listing_.truncated) {
      PendingFolder item = std::move(stack_.back());
      stack_.pop_back();
      auto folder = read_folder(item);
      if (!folder) return fail(std::move(folder.error()));
      take(item, *folder);
    }
    // Folders are read in stack order, so the whole listing needs one more sort; it is stable, so
    // equal displays keep their read order.
    std::stable_sort(listing_.entries.begin(), listing_.entries.end(),
                     [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.path < b.path; });
    return std::move(listing_);
  }

 private:
  // Opens the folder without following a link and reads every kept entry's
  // own attributes.
  protocol::Result<ReadFolder> read_folder(const PendingFolder& item) const {
    auto opened = platform::open_subfolder(item.at.parent_fd, item.at.name);
    if (!opened) return fail(io_error(item.display, opened.error()));
    ReadFolder folder{std::make_shared<const platform::UniqueFd>(std::move(*opened)), {}};
    const int fd = folder.fd->get();
    std::optional<protocol::RuntimeError> failure;
    auto read = platform::read_entries(fd, [&](std::string_view name, unsigned char) {
      // After the first failure the other names are skipped, and that failure is returned once the
      // read ends.
      if (failure) return;
      if (!options_.include_hidden && name.starts_with('.')) return;
      // Temporary files of a write in progress are never listed.
      if (is_write_temp_name(name)) return;
      std::string display = child_display(item.display, name);
      struct stat info {};
      // Attributes are read relative to the folder descriptor without following a link, so a link
      // is listed as itself.
      if (::fstatat(fd, name.data(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        failure = io_error(display, errno);
        return;
      }
      const bool is_folder = S_ISDIR(info.st_mode);
      // Only a folder keeps its raw name, which is needed to open it later, since its display may
      // be a lossy copy.
      folder.candidates.push_back(Candidate{make_directory_entry(std::move(display), info),
                                            is_folder ? std::string(name) : std::string(),
                                            is_folder});
    });
    if (!read) return fail(io_error(item.display, read.error()));
    if (failure) return fail(std::move(*failure));
    std::stable_sort(folder.candidates.begin(), folder.candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.entry.path < b.entry.path; });
    return folder;
  }

  // Appends the folder's entries until the limit and pushes the subfolders
  // to walk; the last pushed is read first.
  void take(const PendingFolder& item, ReadFolder& folder) {
    const std::uint64_t depth = item.depth + 1;
    for (Candidate& candidate : folder.candidates) {
      // Checked before each append: with max_entries 2 and three candidates, two are appended and
      // truncated is set on meeting the third.
      if (listing_.entries.size() >= options_.max_entries) {
        listing_.truncated = true;
        return;
      }
      // With max_depth 3, folders at depth 1 and 2 are walked, while folders at depth 3 are listed
      // but not opened.
      const bool walk = options_.recursive && candidate.is_folder && depth < options_.max_depth;
      if (walk) {
        stack_.push_back(PendingFolder{platform::FolderAt{folder.fd, folder.fd->get(), std::move(candidate.name)},
                                       candidate.entry.path, depth});
      }
      listing_.entries.push_back(std::move(candidate.entry));
    }
  }

  const ListOptions& options_;
  std::vector<PendingFolder> stack_;
  DirectoryListing listing_;
};

}  // namespace

protocol::Json to_json(const DirectoryListing& listing) {
  protocol::Json entries(protocol::Json::value_t::array);
  auto& items = entries.get_ref<protocol::Json::array_t&>();
  items.reserve(listing.entries.size());
  for (const DirectoryEntry& entry : listing.entries) items.push_back(to_json(entry));
  return protocol::Json{{"entries", std::move(entries)}, {"truncated", listing.truncated}};
}

protocol::Result<DirectoryListing> list_directory(const std::string& absolute, std::string_view display,
                                        const ListOptions& options) {
  struct stat info {};
  // The target's own attributes are read first, so a link named as the folder is refused rather
  // than followed.
  if (::fstatat(AT_FDCWD, absolute.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return fail(io_error(display, errno));
  }
  if (S_ISLNK(info.st_mode)) return fail(not_a_directory(display, " (symlink)"));
  if (!S_ISDIR(info.st_mode)) return fail(not_a_directory(display, ""));
  return Lister(options).run(absolute, display);
}

}  // namespace orvex::runtime
