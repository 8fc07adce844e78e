// Parameter reader of code.search and its three search modes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/json.hpp"
#include "protocol/runtime_error.hpp"

namespace orvex::runtime {

enum class SearchMode : std::uint8_t { Literal, Regex, Symbol };

inline constexpr std::size_t kMaxQueryChars = 512;

struct SearchParams {
  std::string query;            // 1 to 512 Unicode scalar values
  std::string mode = "literal";  // always one of the three wire texts
  std::optional<std::string> path;
  std::optional<std::string> glob;  // non-empty and syntactically valid
  bool case_sensitive = true;
  std::optional<std::uint32_t> max_matches;
  std::optional<std::uint32_t> max_matches_per_file;
  std::optional<std::uint32_t> max_files;
  std::optional<std::uint64_t> max_file_bytes;
  std::optional<std::uint32_t> preview_max_chars;
  std::optional<std::uint32_t> context_before;
  std::optional<std::uint32_t> context_after;

  bool operator==(const SearchParams&) const = default;
};

// Reads code.search's params; the limit ranges are checked separately
// (validate_search_limits).
protocol::Result<SearchParams> parse_search_params(const protocol::Json& params);

// "literal", "regex", "symbol" (exact, case-sensitive); else
// "geçersiz `mode`: {text}" with the field "mode".
protocol::Result<SearchMode> parse_search_mode(std::string_view text);

// The mode of read parameters; Literal for a text that does not parse.
SearchMode search_mode_param(const SearchParams& params);

// The wire text of a mode: "literal", "regex" or "symbol".
std::string_view search_mode_name(SearchMode mode);

}  // namespace orvex::runtime
