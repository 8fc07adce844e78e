// The effective limits of a code search: the range checks of the requested
// values and the defaults of the absent ones.
#pragma once

#include <cstdint>
#include <string_view>

#include "commands/search/search_params.hpp"
#include "protocol/runtime_error.hpp"

namespace orvex::runtime {

struct SearchLimits {
  std::uint32_t max_matches = 50;
  std::uint32_t max_matches_per_file = 10;
  std::uint32_t max_files = 2000;
  std::uint64_t max_file_bytes = 1'048'576;
  std::uint32_t preview_max_chars = 200;
  std::uint32_t context_before = 0;
  std::uint32_t context_after = 0;

  bool operator==(const SearchLimits&) const = default;
};

// Upper bounds of the requested values.
inline constexpr SearchLimits kSearchLimitCaps{200, 50, 10'000, 1'048'576, 500, 2, 2};

// The first present value above its bound, in field order, gives
// search_limit_error.
protocol::Status validate_search_limits(const SearchParams& params);

// LIMIT_EXCEEDED, not retryable, "`{field}` üst sınırı aşıldı (en fazla {max})"
// with details {"limit": field, "max": max}.
protocol::RuntimeError search_limit_error(std::string_view field, std::uint64_t max);

// The requested values, each absent one replaced by its default.
SearchLimits search_limits(const SearchParams& params);

}  // namespace orvex::runtime
