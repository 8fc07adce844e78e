// Reading an open file to its end in 64 KiB chunks: every byte is counted and
// hashed, only the first ones are kept, so memory stays bounded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/runtime_error.hpp"

namespace orvex::runtime {

inline constexpr std::size_t kScanChunkBytes = 65536;

struct FileScan {
  std::string kept;        // the first bytes read, at most the keep limit
  std::uint64_t size = 0;  // every byte read
  std::string sha256;      // lower-case hex digest of every byte read
};

// Interrupted reads are retried; any other read error is io_error of `display`.
protocol::Result<FileScan> scan_file(int fd, std::string_view display, std::uint64_t keep_limit);

}  // namespace orvex::runtime
