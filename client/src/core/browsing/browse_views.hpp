// The answers of the browse commands, as compact JSON objects with their keys
// in declaration order.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "browsing/listed_paths.hpp"

namespace orvex::client {

inline constexpr std::string_view kNoWorkspace = "No workspace selected.";
inline constexpr std::string_view kNotListedDir = "Path is not in a listed directory.";
inline constexpr std::string_view kNotListedFile = "Path is not a listed file.";
inline constexpr std::string_view kEmptyFolderNotice = "This folder is empty.";
inline constexpr std::string_view kTruncatedWriteRefused =
    "This file was shown cut at the read limit; saving it would cut the file. It is read-only here.";

struct DesktopListView {
  bool no_workspace = false;
  std::optional<std::string> command_id;
  std::string listed_path;
  std::vector<BrowseEntry> entries;
  std::optional<std::string> error;
  bool empty_folder = false;
  std::optional<std::string> notice;
  bool stale = false;
};

// `truncated`: the content stops at the runtime's read limit; the page shows
// such a file read-only and never offers to save it.
struct DesktopFileView {
  std::optional<std::string> command_id;
  std::optional<std::string> content;
  bool truncated = false;
  std::optional<std::string> error;
  bool stale = false;
};

std::string to_json(const DesktopListView& view);
std::string to_json(const DesktopFileView& view);

}  // namespace orvex::client
