// The per-user install root: versions/<version>/ folders, each a whole
// application folder, and `current`, a link to the one that runs. A client
// started from anywhere else (a distribution package) is not updated here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvex::client::update {

inline constexpr std::string_view kClientProgram = "orvex-client";
inline constexpr std::string_view kVersionsFolder = "versions";
inline constexpr std::string_view kCurrentLink = "current";

// $XDG_DATA_HOME/orvex, else $HOME/.local/share/orvex; none without either.
std::optional<std::string> default_install_root();

// The name of the version folder that holds `running_program` (links
// resolved) when it is <root>/versions/<name>/orvex-client; else none.
std::optional<std::string> running_version_folder(const std::string& root, const std::string& running_program);

// <root>/current/orvex-client, the program a restart after an install runs.
std::string current_program(const std::string& root);

}  // namespace orvex::client::update
