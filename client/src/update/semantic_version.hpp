// Semantic versions (MAJOR.MINOR.PATCH, an optional "-" pre-release and "+"
// build part) and their precedence: numbers compared as numbers, a
// pre-release before its release, pre-release identifiers compared one by
// one (numeric below alphanumeric), build data ignored.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvex::client::update {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // empty for a release
};

// None for anything that is not a well-formed version (leading zeros, empty
// identifiers, numbers beyond 64 bits, other characters).
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

std::strong_ordering compare_versions(const SemanticVersion& a, const SemanticVersion& b);

}  // namespace orvex::client::update
