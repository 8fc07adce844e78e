// Strict standard Base64 decoding: the alphabet A-Z a-z 0-9 + /, a length that
// is a multiple of four, "=" padding only at the end. Anything else is refused
// rather than skipped, so one text has one meaning.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvex::client::update {

std::optional<std::string> base64_decode_strict(std::string_view text);

}  // namespace orvex::client::update
