// Files whose content may hold credentials, never read into a learning
// episode: environment files, keys and certificates with private parts,
// package-manager and network credential files, and anything below the
// folders of keys and of the runtime's own files.
#pragma once

#include <string_view>

namespace orvex::client::cloud {

// `relative`: a workspace-relative path with "/" separators. ASCII letters
// are compared case-insensitively.
bool is_secret_bearing(std::string_view relative);

}  // namespace orvex::client::cloud
