// Standard Base64 (A-Z, a-z, 0-9, "+", "/") with "=" padding.
#pragma once

#include <string>
#include <string_view>

namespace orvex::text {

// 4 * ceil(size / 3) characters; the empty input gives the empty text.
std::string base64_encode(std::string_view bytes);

}  // namespace orvex::text
