// Path texts of the delete walk: the workspace-relative display of a path the
// walk met, and the names a delete never removes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvex::runtime {

// `path` with the components of `root` removed from its front (compared
// component by component, byte for byte), each remaining name made valid
// UTF-8 (U+FFFD) and the names joined with "/"; "." when nothing remains.
// None when `root` is not a prefix of `path`, or when a remaining component
// is "." or "..".
std::optional<std::string> relative_display(std::string_view root, std::string_view path);

// True for a relative display text that names something a delete must keep:
// an empty text or one holding NUL or "\"; a ".git", ".ssh" or ".orvex"
// component; a last name ending in ".pem" or ".key", or beginning with
// "id_rsa". Components are compared after full Unicode lower-casing.
bool is_protected_delete_entry(std::string_view relative);

}  // namespace orvex::runtime
