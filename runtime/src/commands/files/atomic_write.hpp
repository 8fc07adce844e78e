// The write job of file.write (and the last step of file.patch): creates or
// replaces one file so that it is never seen half-written. The content goes
// into a temporary file beside the target, is flushed, and takes the target's
// place in one rename.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "protocol/json.hpp"
#include "commands/files/file_job_hooks.hpp"
#include "kit/job_cancel_flag.hpp"
#include "protocol/runtime_error.hpp"

namespace orvex::runtime {

struct WriteResult {
  std::string path;  // the display path
  std::uint64_t bytes_written = 0;
  std::string sha256;  // lower-case hex digest of the content written
  bool created = false;  // nothing stood at the target when the checks began

  // {"bytes_written", "created", "path", "sha256"}.
  protocol::Json to_json() const;
  bool operator==(const WriteResult&) const = default;
};

// Blocks the calling thread. `absolute` is the resolved target (its parent
// resolved, its last name as requested), `display` the text of every message
// and `path` detail, `root` the canonical workspace root. The job looks at
// `cancel` before it starts, before it makes the temporary file and after
// the file is flushed, and then stops with CANCELLED; past the last look it
// completes the rename. A replaced file keeps its permission bits; a new file
// gets 0666 less the umask. `expected_sha256` (lower-case hex) is compared
// with the digest a read of the same path reports.
protocol::Result<WriteResult> write_file(std::string absolute, std::string display, std::string root,
                               std::string content, bool create_dirs, bool overwrite,
                               std::optional<std::string> expected_sha256,
                               const JobCancelFlag& cancel, const JobStopHook& hook = {});

}  // namespace orvex::runtime
