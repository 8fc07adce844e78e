// The episode draft's walk of the workspace: depth first from the root, the
// folder added last listed next, links never followed (a link to a folder
// is passed over like any link), skipped folders never entered, and only
// regular files counted: FIFOs, sockets and devices are passed over without
// being opened. Every folder is opened below the root's descriptor with no
// link on the way, so a folder swapped for a link mid-walk is not entered.
// The walk is bounded in entries and depth.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orvex::client::cloud {

struct WalkLimits {
  std::size_t max_entries = 200'000;  // entries looked at, over all folders
  std::size_t max_depth = 64;         // folders below the root
  std::size_t tree_size = 80;
};

struct WalkedFile {
  std::string relative;  // name bytes as listed, "/"-separated
  std::string display;   // `relative` with ill-formed UTF-8 replaced by U+FFFD
  std::uint32_t priority = 5;
};

struct WalkResult {
  std::vector<std::string> tree;      // the first `tree_size` files in walk order (display texts)
  std::vector<WalkedFile> candidates;  // every file found, in walk order
  bool cut_short = false;             // a limit ended the walk or kept a folder out
};

// Folders that cannot be opened or read are passed over.
WalkResult walk_workspace(int root_fd, const WalkLimits& limits = {});

}  // namespace orvex::client::cloud
