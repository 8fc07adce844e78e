// Textual checks of workspace-relative paths that come from the service or
// the page. The forms of both systems are refused, because either may send
// them: a leading "/" or "\", a drive prefix ("C:"), a UNC prefix, and a ".."
// component with either separator.
#pragma once

#include <string>
#include <string_view>

namespace orvex::client::cloud {

// True when `path` names something below the workspace by its text alone
// (a NUL byte, which would cut the path the system sees, is refused too).
bool stays_inside_by_text(std::string_view path);

// `path` with every "\" replaced by "/".
std::string with_forward_slashes(std::string_view path);

}  // namespace orvex::client::cloud
