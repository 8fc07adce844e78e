// The content of file.write: decoding it into the bytes to write, and the
// check of its decoded size against the content limit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "commands/files/file_params.hpp"
#include "protocol/runtime_error.hpp"
#include "session/session_settings.hpp"

namespace orvex::runtime {

// The bytes to write: the text's own bytes for Utf8; for Base64 the decoded
// bytes of canonical standard Base64 (padding required, no white space, no
// URL-safe letters, zero unused bits), else invalid_base64
// "`content` geçerli base64 değil" with the field "content".
protocol::Result<std::string> decode_content(std::string_view content, FileEncoding encoding);
protocol::Result<std::string> decode_content(const WriteParams& params);

// The size decode_content gives, or its error, without decoding.
protocol::Result<std::uint64_t> decoded_content_size(std::string_view content, FileEncoding encoding);

// Nothing when `length` is at most content_bytes_cap; else LIMIT_EXCEEDED
// "içerik {length} bayt; en fazla {cap} bayta izin verilir" with details
// {"limit": "content_bytes", "max": cap}.
protocol::Status content_limit_error(const RuntimeLimits& limits, std::uint64_t length);

}  // namespace orvex::runtime
