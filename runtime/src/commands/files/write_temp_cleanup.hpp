// Start-up removal of the temporary files that killed writes left behind.
//
// The walk covers the workspace tree, not a record of the folders written
// to: a record would itself be lost with the killed runtime. It is bounded
// (a fixed number of entries and a depth), never follows a link, and skips
// the folders a code search skips (.git, node_modules, target and the like),
// where the runtime's writes are rare and trees are large. Only regular files
// whose name has the frame of our temporary files and that were last changed
// over an hour ago are removed, relative to the folder's descriptor. It runs
// beside the session, starts a few seconds after start-up (a short session,
// such as one command from a script, never pays for the walk; a working
// session does it early) and stops when the session ends.
#pragma once

#include <chrono>
#include <cstddef>
#include <stop_token>
#include <string>

namespace orvex::runtime {

struct TempCleanupLimits {
  std::chrono::milliseconds delay{3000};  // before the walk of the start-up cleanup
  std::chrono::seconds min_age{3600};
  std::size_t max_entries = 200'000;
  std::size_t max_depth = 64;
};

// Walks the folder `root` and returns how many files it removed. Folders it
// cannot open are passed over; nothing is reported. A stop request ends the
// walk at the next entry (what was not reached waits for the next start).
std::size_t remove_stale_write_temps(const std::string& root,
                                     const TempCleanupLimits& limits = {},
                                     std::stop_token stop = {});

// The start-up cleanup: waits `limits.delay` (a stop request ends the wait
// and the cleanup), then walks as above.
void run_start_up_temp_cleanup(const std::string& root, std::stop_token stop,
                               const TempCleanupLimits& limits = {});

}  // namespace orvex::runtime
