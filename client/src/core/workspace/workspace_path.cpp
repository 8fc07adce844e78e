/*
 * Checks a workspace folder the user typed and turns its failures into display text. The text is
 * trimmed, must exist and must be a directory, and is then canonicalised, falling back to the
 * trimmed text when that fails.
 */
#include "workspace/workspace_path.hpp"

#include <sys/stat.h>

#include "platform/fd_path.hpp"
#include "text/unicode.hpp"

namespace orvex::client {

std::string_view workspace_path_error_text(WorkspacePathError error) {
  switch (error) {
    case WorkspacePathError::Empty: return "workspace path is empty";
    case WorkspacePathError::Missing: return "workspace path does not exist";
    case WorkspacePathError::NotADirectory: return "workspace path is not a directory";
    case WorkspacePathError::Cancelled: return "workspace selection cancelled";
  }
  // Reached only for a value outside the four enumerators, since the switch returns for each of
  // them.
  return "workspace path is empty";
}

std::expected<std::string, WorkspacePathError> validate_workspace_path(std::string_view text) {
  const std::string trimmed(text::trim_unicode_white_space(text));
  if (trimmed.empty()) return std::unexpected(WorkspacePathError::Empty);
  struct stat info {};
  // stat follows symbolic links, so a link to a folder passes and a dangling link reports Missing.
  if (::stat(trimmed.c_str(), &info) != 0) return std::unexpected(WorkspacePathError::Missing);
  if (::stat(trimmed.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return std::unexpected(WorkspacePathError::NotADirectory);
  }
  return platform::canonical_or_self(trimmed);
}

std::string path_display_text(std::string_view path) { return text::utf8_lossy(path); }

}  // namespace orvex::client
