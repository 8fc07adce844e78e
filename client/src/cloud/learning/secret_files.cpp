#include "cloud/learning/secret_files.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace orvex::client::cloud {
namespace {

constexpr std::array<std::string_view, 8> kSecretSuffixes = {".pem", ".key", ".p12", ".pfx", ".jks", ".keystore",
                                                              ".ppk", ".kdbx"};
constexpr std::array<std::string_view, 8> kSecretNames = {".npmrc",   ".netrc",           "_netrc",   ".pypirc",
                                                          ".pgpass",  ".git-credentials", ".htpasswd", ".dockercfg"};
constexpr std::array<std::string_view, 6> kSecretFolders = {".ssh", ".gnupg", ".aws", ".docker", ".kube", ".orvex"};

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
  return out;
}

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool is_secret_name(std::string_view name) {
  if (name.starts_with(".env") || name.starts_with("id_") || name.starts_with("secrets.")) return true;
  if (name.find("credential") != std::string_view::npos) return true;
  if (listed(kSecretNames, name)) return true;
  return std::any_of(kSecretSuffixes.begin(), kSecretSuffixes.end(),
                     [&](std::string_view suffix) { return name.ends_with(suffix); });
}

}  // namespace

bool is_secret_bearing(std::string_view relative) {
  const std::string lower = ascii_lower(relative);
  std::string_view rest = lower;
  for (;;) {
    const std::size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    if (slash == std::string_view::npos) return is_secret_name(part);
    if (listed(kSecretFolders, part)) return true;
    rest.remove_prefix(slash + 1);
  }
}

}  // namespace orvex::client::cloud
