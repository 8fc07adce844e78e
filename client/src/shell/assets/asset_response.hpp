// The answer to a request on the front end's scheme: the embedded file at the
// request's path with its MIME type and the page's security headers, or 404.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/assets/embedded_files.hpp"

namespace orvex::client::shell {

// Only our own files and connections back to our own scheme; no plugins, no
// remote scripts, no framing by others.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; img-src 'self' data:; "
    "connect-src 'self'; object-src 'none'; base-uri 'self'; form-action 'none'; frame-ancestors 'self'";

struct AssetResponse {
  int status = 200;
  std::string mime_type;
  std::string_view body;  // points into the embedded table
  std::vector<std::pair<std::string, std::string>> headers;
};

// The MIME type by the file name's extension (case-insensitive);
// "application/octet-stream" for any other.
std::string mime_type_for(std::string_view path);

// `uri_path` is the request URI's path ("/" means "/index.html"); a query or
// fragment has already been cut off. A path with "..", a backslash, a NUL or
// a percent escape is never looked up.
AssetResponse serve_asset(std::span<const EmbeddedFile> files, std::string_view uri_path);

}  // namespace orvex::client::shell
