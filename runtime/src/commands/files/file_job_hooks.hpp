// The points at which the write and patch jobs look at their cancel flag,
// reported to an optional observer just before each look (tests set the flag
// there, or stop the process). The last point follows the last look.
#pragma once

#include <cstdint>
#include <functional>

namespace orvex::runtime {

enum class JobStop : std::uint8_t {
  WriteStart,           // before anything is looked at
  WriteBeforeTempFile,  // checks done, parent folder open, no temporary file yet
  WriteAfterFlush,      // temporary file written and flushed
  WriteAfterLastCheck,  // past the last look; the rename follows
  PatchStart,           // before the file is read
  PatchBeforeEdits,     // file read and checked, edits not yet applied
};

using JobStopHook = std::function<void(JobStop)>;

}  // namespace orvex::runtime
