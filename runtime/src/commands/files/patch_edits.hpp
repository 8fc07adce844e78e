// Exact text replacement for file.patch: each edit's `old` must be found
// (exactly once unless it replaces all), edits apply in order, all or nothing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "commands/files/file_params.hpp"
#include "protocol/runtime_error.hpp"

namespace orvex::runtime {

// The text after every edit, each working on the text the previous one left.
// Matching compares bytes exactly; occurrences are counted left to right
// without overlap, and text inserted by `new` is never searched again. The
// first failing edit i fails the whole patch with PATCH_FAILED, details
// {"edit_index": i, "reason": "empty_old" | "not_found" | "ambiguous"}.
protocol::Result<std::string> apply_edits(std::string_view text, const std::vector<PatchEdit>& edits);

}  // namespace orvex::runtime
