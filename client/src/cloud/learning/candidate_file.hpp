// The whole text of one workspace file named by a relative path, for a
// learning candidate's draft.
#pragma once

#include <cstddef>
#include <expected>
#include <string>

#include "state/app_state.hpp"

namespace orvex::client::cloud {

inline constexpr std::string_view kCandidatePathOutside = "candidate file path must stay inside the workspace";

struct CandidateFileLimits {
  std::size_t max_bytes = 16 << 20;
};

// Errors: "candidate file path is empty", kCandidatePathOutside (by its text,
// or a link on the way that leaves the workspace), "workspace required",
// "candidate file path is not a file", "file too large", or the system's
// text (a missing file, content that is not UTF-8).
std::expected<std::string, std::string> read_candidate_file(AppState& state, const std::string& relative_path,
                                                            const CandidateFileLimits& limits = {});

}  // namespace orvex::client::cloud
