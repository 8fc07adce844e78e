/*
 * Finds the configuration file's path from three candidate folders in priority order:
 * XDG_CONFIG_HOME, then HOME, then the home in the user's passwd entry. A candidate counts only
 * when set and starting with '/'; a relative or empty value is skipped rather than treated as an
 * error, and when none qualifies the result is ConfigDirUnavailable.
 */
#include "config/config_location.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace orvex::client {
namespace {

constexpr const char* kFileTail = "orvex/client-config.json";

bool is_absolute(const std::optional<std::string>& path) {
  return path && !path->empty() && path->front() == '/';
}

std::optional<std::string> env_value(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> passwd_home() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when no limit is known, hence the fixed fallback size.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // getpwuid_r returns 0 with found null when the user has no entry, so both are checked.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr) {
    return std::nullopt;
  }
  return std::string(found->pw_dir);
}

std::string with_slash(std::string folder) {
  // Callers pass only absolute paths, so the folder is non-empty and back() is valid.
  if (folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

std::expected<std::string, ConfigDirUnavailable> config_path_from(const ConfigDirSources& sources) {
  // Example: XDG_CONFIG_HOME="/x" gives "/x/orvex/client-config.json"; otherwise HOME="/h/" gives
  // "/h/.config/orvex/client-config.json".
  if (is_absolute(sources.xdg_config_home)) return with_slash(*sources.xdg_config_home) + kFileTail;
  for (const auto* home : {&sources.home, &sources.passwd_home}) {
    if (is_absolute(*home)) return with_slash(**home) + ".config/" + kFileTail;
  }
  return std::unexpected(ConfigDirUnavailable{});
}

ConfigDirSources process_config_dir_sources() {
  // Read at each call, so changes to the environment are seen by later calls.
  return {env_value("XDG_CONFIG_HOME"), env_value("HOME"), passwd_home()};
}

std::expected<std::string, ConfigDirUnavailable> config_path() {
  return config_path_from(process_config_dir_sources());
}

}  // namespace orvex::client
