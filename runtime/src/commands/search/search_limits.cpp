/*
 * Checks requested search limits against fixed caps and fills absent ones with defaults.
 * validate_search_limits runs one check per field through read_in_order and reports the first
 * failure with search_limit_error. search_limits builds the effective SearchLimits, in the
 * struct's field order.
 */
#include "commands/search/search_limits.hpp"

#include <optional>
#include <string>

#include "commands/command_support/param_fields.hpp"
#include "messages/runtime_messages.hpp"

namespace orvex::runtime {

namespace {

// An absent value always passes; there is no lower bound, so zero passes too.
template <typename T>
protocol::Status check_bound(const std::optional<T>& value, std::string_view field, T max) {
  if (value && *value > max) return fail(search_limit_error(field, max));
  return {};
}

}  // namespace

protocol::Status validate_search_limits(const SearchParams& params) {
  // Bounds come from kSearchLimitCaps, not the defaults.
  const SearchLimits& caps = kSearchLimitCaps;
  // The checks run in field order, so max_matches 300 together with max_files 20000 reports only
  // max_matches.
  return read_in_order(
      [&] { return check_bound(params.max_matches, "max_matches", caps.max_matches); },
      [&] {
        return check_bound(params.max_matches_per_file, "max_matches_per_file",
                           caps.max_matches_per_file);
      },
      [&] { return check_bound(params.max_files, "max_files", caps.max_files); },
      [&] { return check_bound(params.max_file_bytes, "max_file_bytes", caps.max_file_bytes); },
      [&] {
        return check_bound(params.preview_max_chars, "preview_max_chars", caps.preview_max_chars);
      },
      [&] { return check_bound(params.context_before, "context_before", caps.context_before); },
      [&] { return check_bound(params.context_after, "context_after", caps.context_after); });
}

protocol::RuntimeError search_limit_error(std::string_view field, std::uint64_t max) {
  protocol::RuntimeError error =
      protocol::runtime_error(protocol::ErrorCode::LimitExceeded, messages::search_limit_exceeded(field, max));
  // The details carry the field name and its cap, e.g. {"limit": "max_files", "max": 10000}.
  return protocol::with_details(std::move(error), protocol::Json{{"limit", field}, {"max", max}});
}

SearchLimits search_limits(const SearchParams& params) {
  // A default-constructed SearchLimits gives the defaults, e.g. an absent max_matches becomes 50.
  const SearchLimits defaults;
  return SearchLimits{
      params.max_matches.value_or(defaults.max_matches),
      params.max_matches_per_file.value_or(defaults.max_matches_per_file),
      params.max_files.value_or(defaults.max_files),
      params.max_file_bytes.value_or(defaults.max_file_bytes),
      params.preview_max_chars.value_or(defaults.preview_max_chars),
      params.context_before.value_or(defaults.context_before),
      params.context_after.value_or(defaults.context_after),
  };
}

}  // namespace orvex::runtime
