/*
 * Describes one entry of a listing by its own stat attributes and writes it as JSON. The type,
 * size and modification time come only from the stat record: a negative size becomes 0, and times
 * become saturating milliseconds.
 */
#include "commands/files/directory_entry.hpp"

#include <limits>

namespace orvex::runtime {

std::string_view entry_type_name(EntryType type) {
  switch (type) {
    case EntryType::Symlink: return "symlink";
    case EntryType::Dir: return "dir";
    case EntryType::File: return "file";
  }
  // Only reached for a value outside the enum.
  return "file";
}

EntryType entry_type_of(const struct stat& info) {
  if (S_ISLNK(info.st_mode)) return EntryType::Symlink;
  if (S_ISDIR(info.st_mode)) return EntryType::Dir;
  return EntryType::File;
}

std::uint64_t unix_millis(const struct timespec& time) {
  if (time.tv_sec < 0) return 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  const auto seconds = static_cast<std::uint64_t>(time.tv_sec);
  // tv_nsec is below a billion, so extra runs from 0 to 999; {1 s, 500000000 ns} gives 1500.
  const auto extra = static_cast<std::uint64_t>(time.tv_nsec) / 1'000'000;
  // Overflow guard: seconds * 1000 + extra must not pass the maximum, so any larger time returns
  // the maximum.
  if (seconds > (kMax - extra) / 1000) return kMax;
  return seconds * 1000 + extra;
}

DirectoryEntry make_directory_entry(std::string path, const struct stat& info) {
  return DirectoryEntry{std::move(path), entry_type_of(info),
                        static_cast<std::uint64_t>(info.st_size < 0 ? 0 : info.st_size),
                        unix_millis(info.st_mtim)};
}

// Built member by member in key order: an initializer list would make a
// temporary two-element array for every member.
protocol::Json to_json(const DirectoryEntry& entry) {
  protocol::Json out(protocol::Json::value_t::object);
  auto& members = out.get_ref<protocol::Json::object_t&>();
  members.emplace_hint(members.end(), "modified", entry.modified);
  members.emplace_hint(members.end(), "path", entry.path);
  members.emplace_hint(members.end(), "size", entry.size);
  members.emplace_hint(members.end(), "type", entry_type_name(entry.type));
  return out;
}

}  // namespace orvex::runtime
