// How telling a workspace file is for an episode draft, and which folders
// the draft's walk never enters.
#pragma once

#include <cstdint>
#include <string_view>

namespace orvex::client::cloud {

// 0 for the root's key files (main.py, readme.md, cargo.toml, pubspec.yaml,
// package.json, lib/main.dart), 1 for names ending in main.dart, main.rs or
// main.py, 2 for .dart, .rs, .py and .ts, 5 for the rest; compared after
// lowering A to Z. The suffix tests look for no separator.
std::uint32_t draft_priority(std::string_view relative);

// A folder name the walk skips: a build, tool or dependency folder (exact
// bytes) or any name beginning with ".".
bool is_draft_skipped_folder(std::string_view name);

}  // namespace orvex::client::cloud
