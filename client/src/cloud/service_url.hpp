// The URL of one call: the base URL without its trailing "/"s, then the path.
#pragma once

#include <string>
#include <string_view>

namespace orvex::client::cloud {

// `path` begins with "/"; path parameters in it are already encoded with
// encode_path_segment (config/server_url.hpp).
std::string service_url(std::string_view base_url, std::string_view path);

}  // namespace orvex::client::cloud
