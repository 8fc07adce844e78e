// Checking a workspace folder the user named, and the text shown for a path.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace orvex::client {

enum class WorkspacePathError { Empty, Missing, NotADirectory, Cancelled };

std::string_view workspace_path_error_text(WorkspacePathError error);

// The trimmed text must name an existing folder (links followed); answer: its
// canonical path, or the trimmed text when canonicalising fails.
std::expected<std::string, WorkspacePathError> validate_workspace_path(std::string_view text);

// A path as UTF-8 text, every invalid byte sequence shown as U+FFFD.
std::string path_display_text(std::string_view path);

}  // namespace orvex::client
