/*
 * Lists a folder, and with recursive its subfolders, depth-first from an explicit stack. Each
 * folder is opened relative to its parent's descriptor without following links. list_directory
 * first rejects a start that is a link or not a folder. Lister then reads each folder in full,
 * sorts its kept entries by path, appends them until max_entries and pushes the subfolders that
 * are within max_depth. Hidden names (unless include_hidden) and write temp names are skipped. The
 * finished listing is sorted by path once more, so the output order does not depend on the stack
 * order.
 */
#include "managers/directory_list.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "managers/write_temp_name.hpp"
#include "params/file_failures.hpp"
#include "platform/dir_reader.hpp"
#include "text/unicode.hpp"

namespace orvex::runtime {

namespace {

// A folder still to be read: its name inside an open parent folder.
struct PendingFolder {
  // Shared among sibling pending folders, so the parent descriptor stays open until the last child
  // taken from it has been opened.
  std::shared_ptr<const UniqueFd> parent;  // keeps `parent_fd` open; none for the start
  int parent_fd = AT_FDCWD;
  std::string name;
  std::string display;
  // The start is depth 0, and its entries are depth 1.
  std::uint64_t depth = 0;
};

// One kept entry of a folder and whether it is a folder to walk.
struct Candidate {
  DirectoryEntry entry;
  std::string name;
  bool is_folder = false;
};

struct ReadFolder {
  std::shared_ptr<const UniqueFd> fd;
  std::vector<Candidate> candidates;  // sorted by path
};

RuntimeError not_a_directory(std::string_view display, std::string_view suffix) {
  return with_detail(
      invalid_request("not_a_directory", std::string(display) + " bir dizin değil" +
                                             std::string(suffix)),
      "path", display);
}

// Entries of a folder shown as "." get their bare name, not "./name".
std::string child_display(std::string_view parent, std::string_view name) {
  if (parent == ".") return utf8_lossy(name);
  return std::string(parent) + "/" + utf8_lossy(name);
}

class Lister {
 public:
  explicit Lister(const ListOptions& options) : options_(options) {}

  Result<DirectoryListing> run(const std::string& absolute, std::string_view display) {
    // The start has no parent descriptor and is opened by its absolute path relative to AT_FDCWD.
    stack_.push_back(PendingFolder{nullptr, AT_FDCWD, absolute, std::string(display), 0});
    // Once the entry limit truncates the listing, folders still on the stack are not read.
    while (!stack_.empty() && !listing_.truncated) {
      PendingFolder item = std::move(stack_.back());
      stack_.pop_back();
      auto folder = read_folder(item);
      // Any read or attribute failure aborts the whole listing, and the entries gathered so far
      // are discarded.
      if (!folder) return fail(std::move(folder.error()));
      take(item, *folder);
    }
    std::stable_sort(listing_.entries.begin(), listing_.entries.end(),
                     [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.path < b.path; });
    return std::move(listing_);
  }

 private:
  // Opens the folder without following a link and reads every kept entry's
  // own attributes.
  Result<ReadFolder> read_folder(const PendingFolder& item) const {
    auto opened = open_subfolder(item.parent_fd, item.name);
    if (!opened) return fail(io_error(item.display, opened.error()));
    ReadFolder folder{std::make_shared<const UniqueFd>(std::move(*opened)), {}};
    auto reader = DirReader::open(folder.fd->get());
    if (!reader) return fail(io_error(item.display, reader.error()));
    for (;;) {
      auto entry = reader->next();
      if (!entry) return fail(io_error(item.display, entry.error()));
      if (!entry->has_value()) break;
      const std::string& name = (*entry)->name;
      if (!options_.include_hidden && name.starts_with('.')) continue;
      if (is_write_temp_name(name)) continue;
      std::string display = child_display(item.display, name);
      struct stat info {};
      // The entry's own attributes are read, so a link is listed as a link and is never walked as
      // a folder.
      if (::fstatat(folder.fd->get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return fail(io_error(display, errno));
      }
      folder.candidates.push_back(
          Candidate{make_directory_entry(std::move(display), info), name, S_ISDIR(info.st_mode)});
    }
    std::stable_sort(folder.candidates.begin(), folder.candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.entry.path < b.entry.path; });
    return folder;
  }

  // Appends the folder's entries until the limit and pushes the subfolders
  // to walk; the last pushed is read first.
  void take(const PendingFolder& item, ReadFolder& folder) {
    const std::uint64_t depth = item.depth + 1;
    for (Candidate& candidate : folder.candidates) {
      // The check comes before appending, so the listing holds at most max_entries, and truncated
      // is set only when a further entry existed.
      if (listing_.entries.size() >= options_.max_entries) {
        listing_.truncated = true;
        return;
      }
      // Example with max_depth 2: the start's subfolders (depth 1) are walked because 1 < 2, and
      // their entries (depth 2) are listed but not walked. A max_depth of 0 or 1 lists only the
      // top level.
      const bool walk = options_.recursive && candidate.is_folder && depth < options_.max_depth;
      if (walk) {
        stack_.push_back(PendingFolder{folder.fd, folder.fd->get(), std::move(candidate.name),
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

Json to_json(const DirectoryListing& listing) {
  Json entries = Json::array();
  for (const DirectoryEntry& entry : listing.entries) entries.push_back(to_json(entry));
  return Json{{"entries", std::move(entries)}, {"truncated", listing.truncated}};
}

Result<DirectoryListing> list_directory(const std::string& absolute, std::string_view display,
                                        const ListOptions& options) {
  struct stat info {};
  if (::fstatat(AT_FDCWD, absolute.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return fail(io_error(display, errno));
  }
  if (S_ISLNK(info.st_mode)) return fail(not_a_directory(display, " (symlink)"));
  if (!S_ISDIR(info.st_mode)) return fail(not_a_directory(display, ""));
  return Lister(options).run(absolute, display);
}

}  // namespace orvex::runtime
