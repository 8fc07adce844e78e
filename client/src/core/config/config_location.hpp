// Where client-config.json lives: $XDG_CONFIG_HOME/orvex/ when that variable
// is set and absolute, else $HOME/.config/orvex/, else the passwd entry's
// home with .config/orvex/.
#pragma once

#include <expected>
#include <optional>
#include <string>

namespace orvex::client {

struct ConfigDirUnavailable {};

struct ConfigDirSources {
  std::optional<std::string> xdg_config_home;
  std::optional<std::string> home;
  std::optional<std::string> passwd_home;
};

std::expected<std::string, ConfigDirUnavailable> config_path_from(const ConfigDirSources& sources);

// The sources of this process: its environment and its passwd entry.
ConfigDirSources process_config_dir_sources();

std::expected<std::string, ConfigDirUnavailable> config_path();

}  // namespace orvex::client
