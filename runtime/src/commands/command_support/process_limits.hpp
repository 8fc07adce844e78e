// The session's numbers that the table of background processes is built
// from, handed down without the rest of the session's settings.
#pragma once

#include <cstdint>

namespace orvex::runtime {

struct ProcessLimits {
  std::uint32_t background_process_cap;
  std::uint64_t process_timeout_ms;
  std::uint64_t default_output_bytes;
  std::uint64_t output_bytes_cap;
};

}  // namespace orvex::runtime
