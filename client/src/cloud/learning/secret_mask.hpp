// Masking credentials in a file's text before it becomes part of a learning
// episode: private key blocks, the user information of URLs, bearer and
// basic authorisation values, vendor token formats, and the values of
// settings whose names say they are secret (quoted values anywhere, bare
// values on setting lines such as "DB_PASSWORD=..." or "token: ...").
#pragma once

#include <string>
#include <string_view>

namespace orvex::client::cloud {

inline constexpr std::string_view kMasked = "<redacted>";

// `text` (valid UTF-8) with every credential found replaced by kMasked; the
// result is valid UTF-8 again, since only ASCII spans are replaced.
std::string mask_secrets(std::string_view text);

}  // namespace orvex::client::cloud
