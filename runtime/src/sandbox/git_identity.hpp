// The only git settings a sandboxed child sees of the user's own: the
// identity (user.name, user.email) of the global settings, copied into a
// settings file of the workspace's profile folder to which GIT_CONFIG_GLOBAL
// points. The rest of ~/.gitconfig (credentials in URLs, extra headers,
// helpers) stays out of the sandbox's reach.
#pragma once

#include <optional>
#include <string>

#include "commands/command_support/child_env.hpp"
#include "platform/fd_path.hpp"
#include "protocol/runtime_error.hpp"

namespace orvex::runtime {

struct GitIdentity {
  std::optional<std::string> name;
  std::optional<std::string> email;

  bool operator==(const GitIdentity&) const = default;
};

// Reads the identity with `git config --global --get`, outside the sandbox,
// with `env` (the runtime's allow-listed variables). A value that is unset or
// cannot be read is absent.
GitIdentity read_git_identity(const ChildEnv& env);

// read_git_identity of the runtime's environment. It is read again whenever
// HOME, XDG_CONFIG_HOME or one of the two settings files (~/.gitconfig,
// $XDG_CONFIG_HOME/git/config) has changed since the last read, so an edit
// counts from the next command on (an edit of a file they include only
// with the next change of theirs).
GitIdentity user_git_identity();

// The settings text: a [user] section with the values quoted for git.
std::string git_settings_text(const GitIdentity& identity);

// Writes `text` to `path` through a temporary file beside it and a rename,
// so a child never reads a half-written file; a file that already holds
// `text` is left alone. Error: the errno.
platform::OsResult<void> write_file_replacing(const std::string& path, const std::string& text);

}  // namespace orvex::runtime
