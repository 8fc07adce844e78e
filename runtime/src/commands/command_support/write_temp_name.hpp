// The names of the temporary files that atomic writes make beside their
// targets. The fixed frame lets the runtime tell its own leftovers (from a
// write that was killed) from the user's files: listings and search leave
// them out, and start-up removes old ones.
#pragma once

#include <string>
#include <string_view>

namespace orvex::runtime {

// ".orvex-write-", twelve characters drawn at random from A-Z, a-z and 0-9,
// then ".tmp".
std::string random_temp_name();

// True for a name of the form random_temp_name draws.
bool is_write_temp_name(std::string_view name);

}  // namespace orvex::runtime
