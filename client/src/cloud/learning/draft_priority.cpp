/*
 * Ranks workspace paths for the draft and names the folders its walk leaves out.
 */
#include "cloud/learning/draft_priority.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace orvex::client::cloud {
namespace {

constexpr std::array<std::string_view, 12> kSkippedFolders = {
    ".git", "dist", "venv", "build", ".idea", ".venv", ".orvex", "target", ".vscode", ".dart_tool", "__pycache__",
    "node_modules"};
constexpr std::array<std::string_view, 6> kKeyFiles = {"main.py",      "readme.md",    "cargo.toml",
                                                       "pubspec.yaml", "package.json", "lib/main.dart"};
constexpr std::array<std::string_view, 3> kMainSuffixes = {"main.dart", "main.rs", "main.py"};
constexpr std::array<std::string_view, 4> kSourceSuffixes = {".dart", ".rs", ".py", ".ts"};

template <std::size_t N>
bool ends_with_any(std::string_view text, const std::array<std::string_view, N>& suffixes) {
  return std::any_of(suffixes.begin(), suffixes.end(), [&](std::string_view s) { return text.ends_with(s); });
}

}  // namespace

std::uint32_t draft_priority(std::string_view relative) {
  std::string lowered(relative);
  // Only ASCII letters are lowered; other bytes, including multi-byte UTF-8, pass unchanged.
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
  // Key files match the whole lowered path, so "src/main.py" is not a key file; it gets 1 by
  // suffix, and so does "domain.py", which also ends in main.py.
  if (std::find(kKeyFiles.begin(), kKeyFiles.end(), lowered) != kKeyFiles.end()) return 0;
  if (ends_with_any(lowered, kMainSuffixes)) return 1;
  if (ends_with_any(lowered, kSourceSuffixes)) return 2;
  return 5;
}

bool is_draft_skipped_folder(std::string_view name) {
  // The dot test already covers the listed names that start with a dot; the rest match exactly, so
  // "Build" is entered while "build" is not.
  return name.starts_with('.') || std::find(kSkippedFolders.begin(), kSkippedFolders.end(), name) != kSkippedFolders.end();
}

}  // namespace orvex::client::cloud
