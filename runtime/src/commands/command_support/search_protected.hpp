// Which paths a code search leaves out: the folders its walk never enters and
// the files whose content must not come back in previews.
#pragma once

#include <string_view>

namespace orvex::runtime {

// "node_modules", "target", "dist", ".git", ".venv", "__pycache__" or ".orvex",
// compared ASCII-case-insensitively with the whole name.
bool is_skipped_dir_name(std::string_view name);

// A relative display path with a ".ssh" or ".orvex" component, or whose last
// component looks like an environment or key file (.env, .env.*, *.pem,
// *.key, id_rsa*). ASCII letters only are compared case-insensitively.
bool is_protected_search_path(std::string_view display);

// True when one "/"-separated component of `display` (empty and "."
// components ignored) is a skipped folder name.
bool path_component_matches(std::string_view display);

}  // namespace orvex::runtime
