/*
 * Locates the runtime executable in a fixed order: ORVEX_RUNTIME_BIN, then the client's own
 * folder, then ORVEX_PACKAGE_ROOT, then the developer output folders.
 * ORVEX_REQUIRE_PACKAGED_RUNTIME=1 refuses build-output paths and skips the developer fallback.
 * Every outside read goes through LocatorInputs, so tests can replace the environment, the
 * executable path and the folders.
 */
#include "runtime_link/runtime_locator.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "platform/fd_path.hpp"
#include "text/unicode.hpp"

namespace orvex::client::runtime_link {
namespace {

// Executables here carry no extension.
constexpr std::string_view kName = "orvex-runtime";

// stat follows symbolic links; anything that is not a directory counts, including special files.
bool is_file(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

// Only A to Z are lowered; every other byte stays as it is.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return out;
}

// `folder` + "/" + `name`; an empty folder gives a relative path.
std::string under(const std::string& folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  return orvex::platform::join_path(folder, name);
}

// Only the exact value "1" turns the requirement on.
bool packaged_required(const LocatorInputs& inputs) { return inputs.env("ORVEX_REQUIRE_PACKAGED_RUNTIME") == "1"; }

// Example: "/usr/bin/x" gives "/usr/bin", "/x" gives "/", and "x" gives nothing.
std::optional<std::string> parent_folder(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Each folder holds the runtime directly (a CMake build tree's runtime
// folder).
std::optional<std::string> find_in_developer_folders(const std::vector<std::string>& folders) {
  for (const auto& folder : folders) {
    std::string candidate = under(folder, kName);
    if (is_file(candidate)) return candidate;
  }
  return std::nullopt;
}

// An unset variable and one that is not valid UTF-8 both read as unset.
std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !text::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> self_executable() {
  std::string buffer(4096, '\0');
  // readlink adds no terminator, and a result that fills the buffer may be cut short, so it is
  // rejected.
  const ssize_t got = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (got <= 0 || static_cast<std::size_t>(got) >= buffer.size()) return std::nullopt;
  buffer.resize(static_cast<std::size_t>(got));
  return buffer;
}

std::vector<std::string> developer_output_folders() {
  std::vector<std::string> folders;
#ifdef ORVEX_DEVELOPER_RUNTIME_FALLBACK
  // The override folder is searched before the compiled-in fallback.
  if (auto override_folder = env_text("ORVEX_RUNTIME_BUILD_DIR")) folders.push_back(*override_folder);
  folders.push_back(ORVEX_DEVELOPER_RUNTIME_FALLBACK);
#endif
  return folders;
}

std::unexpected<runtime_error::BinaryNotFound> not_found(std::string detail) {
  return std::unexpected(runtime_error::BinaryNotFound{std::move(detail)});
}

}  // namespace

LocatorInputs process_locator_inputs() { return {env_text, self_executable, developer_output_folders}; }

std::optional<std::string> find_runtime_in_dir(const std::string& folder) {
  // The empty entry comes first, so the folder itself wins over its runtime and usr/bin
  // subfolders.
  for (std::string_view sub : {"", "runtime", "usr/bin"}) {
    std::string candidate = sub.empty() ? under(folder, kName) : under(under(folder, sub), kName);
    if (is_file(candidate)) return candidate;
  }
  return std::nullopt;
}

bool is_build_output_path(const std::string& path) {
  const auto components = orvex::platform::path_components(path);
  // Fewer than three components cannot spell target/<profile>/<name>.
  if (components.size() < 3) return false;
  const std::string_view file = components[components.size() - 1];
  const std::string_view parent = components[components.size() - 2];
  const std::string_view grandparent = components[components.size() - 3];
  const std::string lowered = ascii_lower(file);
  // The profile folder is compared exactly, so "Debug" does not match.
  return lowered == kName && (parent == "debug" || parent == "release") &&
         ascii_lower(grandparent) == "target";
}

std::expected<std::string, runtime_error::BinaryNotFound> locate_runtime_binary(const LocatorInputs& inputs) {
  // A set override wins outright: when it is not a file the result is an error, with no further
  // search.
  if (auto explicit_path = inputs.env("ORVEX_RUNTIME_BIN")) {
    if (!is_file(*explicit_path)) return not_found(*explicit_path);
    if (packaged_required(inputs) && is_build_output_path(*explicit_path)) {
      return not_found("ORVEX_REQUIRE_PACKAGED_RUNTIME=1 refuses target/** path: " + *explicit_path);
    }
    return *explicit_path;
  }
  if (auto self = inputs.self_exe()) {
    if (auto folder = parent_folder(*self)) {
      if (auto found = find_runtime_in_dir(*folder)) return *found;
    }
  }
  if (auto root = inputs.env("ORVEX_PACKAGE_ROOT")) {
    if (auto found = find_runtime_in_dir(*root)) return *found;
    // With the requirement off, a miss here falls through to the developer folders.
    if (packaged_required(inputs)) return not_found("packaged runtime missing under ORVEX_PACKAGE_ROOT=" + *root);
  }
  // Without a package root, the requirement still refuses the developer fallback.
  if (packaged_required(inputs)) return not_found("ORVEX_REQUIRE_PACKAGED_RUNTIME=1: refusing repo target/** fallback");
  if (auto found = find_in_developer_folders(inputs.developer_folders())) return *found;
  return not_found("build orvex-runtime, set ORVEX_RUNTIME_BIN, or install packaged runtime");
}

}  // namespace orvex::client::runtime_link
