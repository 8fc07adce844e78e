// The content of file.write: decoding it into the bytes to write, and the
// check of its decoded size against the content limit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "commands/files/file_params.hpp"
#include "protocol/runtime_error.hpp"

namespace orvex::runtime {

// The bytes to write: the text's own bytes for Utf8; for Base64 the decoded
// bytes of canonical standard Base64 (padding required, no white space, no
// URL-safe letters, zero unused bits), else invalid_base64
// "`content` geçerli base64 değil" with the field "content".
protocol::Result<std::string> decode_content(std::string_view content, FileEncoding encoding);
protocol::Result<std::string> decode_content(const WriteParams& params);

// The size decode_content gives, or its error, without decoding.
protocol::Result<std::uint64_t> decoded_content_size(std::string_view content, FileEncoding encoding);

// Nothing when `length` is at most `content_cap`; else LIMIT_EXCEEDED
// "içerik {length} bayt; en fazla {content_cap} bayta izin verilir" with details
// {"limit": "content_bytes", "max": content_cap}.
protocol::Status content_limit_error(std::uint64_t content_cap, std::uint64_t length);

// file.write as its executor takes it: the read parameters and the content
// decoded once into the bytes to write.
struct WriteCommand {
  WriteParams params;  // `content` is emptied once decoded
  std::string bytes;

  bool operator==(const WriteCommand&) const = default;
};

// Moves the content of `command.params` into `command.bytes`, decoded, then
// checks its size: decode_content's error, else content_limit_error's.
protocol::Status decode_write_content(WriteCommand& command, std::uint64_t content_cap);

}  // namespace orvex::runtime
