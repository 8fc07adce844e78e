// The patch job of file.patch: edits a UTF-8 text file by exact text
// replacement, all or nothing, and writes the result back atomically.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/json.hpp"
#include "commands/files/file_job_hooks.hpp"
#include "commands/files/file_params.hpp"
#include "kit/job_cancel_flag.hpp"
#include "protocol/runtime_error.hpp"

namespace orvex::runtime {

struct PatchResult {
  std::string path;  // the display path
  std::uint64_t edits_applied = 0;
  std::string sha256;  // lower-case hex digest of the patched content as written

  // {"edits_applied", "path", "sha256"}.
  protocol::Json to_json() const;
  bool operator==(const PatchResult&) const = default;
};

// Blocks the calling thread. Reads `read_path` (links followed), checks the
// size against `content_limit`, `expected_sha256` (lower-case hex) against
// the digest of what was read, and UTF-8; applies `edits`; writes the text to
// `write_path` with write_file (no folders made, overwrite allowed, no
// expected digest). Looks at `cancel` before reading, before the edits and
// inside write_file.
protocol::Result<PatchResult> patch_file(std::string write_path, std::string read_path, std::string display,
                               std::string root, std::vector<PatchEdit> edits,
                               std::optional<std::string> expected_sha256,
                               std::uint64_t content_limit, const JobCancelFlag& cancel,
                               const JobStopHook& hook = {});

}  // namespace orvex::runtime
