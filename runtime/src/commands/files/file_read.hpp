// The read job of file.read: one file inside the workspace, its content up to
// a byte limit as UTF-8 text or Base64, its full size, and the SHA-256 digest
// of the whole file.
#pragma once

#include <cstdint>
#include <string>

#include "protocol/json.hpp"
#include "commands/files/file_params.hpp"
#include "protocol/runtime_error.hpp"

namespace orvex::runtime {

struct FileReadResult {
  std::string content;   // the kept bytes as UTF-8 text, or their Base64 text
  std::string encoding;  // "utf-8" or "base64"
  std::uint64_t size = 0;  // every byte of the file
  bool truncated = false;  // size > max_bytes
  std::string sha256;    // lower-case hex digest of the whole file

  // {"content", "encoding", "sha256", "size", "truncated"}.
  protocol::Json to_json() const;
  bool operator==(const FileReadResult&) const = default;
};

// Blocks the calling thread and reads to the end of the file; takes no
// cancel flag. `absolute` is the resolved path (a final link is followed),
// `display` the text of every message and `path` detail, `root` the canonical
// workspace root, `max_bytes` (at least 1) the number of bytes kept.
protocol::Result<FileReadResult> read_file(std::string absolute, std::string display, std::string root,
                                 FileEncoding encoding, std::uint64_t max_bytes);

}  // namespace orvex::runtime
