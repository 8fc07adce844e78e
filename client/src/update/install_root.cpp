/*
 * Finds the per-user install root from the environment and tells, from resolved paths, whether the
 * running program is one installed there.
 */
#include "update/install_root.hpp"

#include <cstdlib>

#include "platform/fd_path.hpp"

namespace orvex::client::update {

std::optional<std::string> default_install_root() {
  const char* data_home = std::getenv("XDG_DATA_HOME");
  // Only absolute values count: a relative or empty XDG_DATA_HOME falls back to HOME, and a
  // relative HOME gives none.
  if (data_home != nullptr && data_home[0] == '/') return orvex::platform::join_path(data_home, "orvex");
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return orvex::platform::join_path(home, ".local/share/orvex");
  return std::nullopt;
}

std::optional<std::string> running_version_folder(const std::string& root, const std::string& running_program) {
  auto program = orvex::platform::canonical_path(running_program);
  // Both sides are resolved so that links do not hide a match: a program resolving to
  // <root>/versions/1.2/orvex-client yields "1.2".
  auto versions = orvex::platform::canonical_path(orvex::platform::join_path(root, kVersionsFolder));
  if (!program || !versions) return std::nullopt;
  const auto [folder, name] = orvex::platform::split_last_name(*program);
  if (name != kClientProgram) return std::nullopt;
  const auto [parent, version] = orvex::platform::split_last_name(folder);
  // Names beginning with "." are refused, so hidden folders never count as versions.
  if (parent != *versions || version.empty() || version.front() == '.') return std::nullopt;
  return version;
}

std::string current_program(const std::string& root) {
  return orvex::platform::join_path(orvex::platform::join_path(root, kCurrentLink), kClientProgram);
}

}  // namespace orvex::client::update
