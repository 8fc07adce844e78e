/*
 * Reads code.search's JSON parameters into a SearchParams, checking each field's form and range as
 * it is read. parse_search_params hands read_in_order one step per field in a fixed order: the key
 * check, query, mode, path, glob, case_sensitive, then the seven limits through read_limits. Each
 * step's Result is put into its field by store. Absent optional fields stay empty, absent mode
 * becomes "literal" and absent case_sensitive becomes true. Mode is kept as its wire text;
 * parse_search_mode only checks it here, and search_mode_param turns it into a SearchMode later.
 */
#include "commands/search/search_params.hpp"

#include <array>
#include <limits>

#include "commands/search/glob_pattern.hpp"
#include "commands/command_support/param_fields.hpp"
#include "messages/runtime_messages.hpp"

namespace orvex::runtime {

namespace {

// The index of each name is its SearchMode value (Literal 0, Regex 1, Symbol 2). parse_search_mode
// and search_mode_name both rely on this, so the order must follow the enum.
constexpr std::array<std::string_view, 3> kModeNames = {"literal", "regex", "symbol"};

// Unicode scalar values of well-formed UTF-8: every byte that does not
// continue a sequence starts one.
std::size_t scalar_count(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) {
    // A byte whose top two bits are 10 continues a sequence. For "é" (C3 A9), only C3 counts, so
    // the result is 1.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

protocol::Result<std::string> query_param(const protocol::Json& params) {
  auto query = required_text_param(params, "query");
  if (!query) return query;
  // An empty query gets its own reason, "empty_field", and is checked before the length check.
  if (query->empty()) return fail(param_error("empty_field", messages::param_fault("query", messages::kMustNotBeEmpty), "query"));
  // The limit counts scalar values, not bytes, so 512 three-byte characters (1536 bytes) still
  // pass.
  if (scalar_count(*query) > kMaxQueryChars) {
    return fail(invalid_param(
        messages::query_too_long(kMaxQueryChars), "query"));
  }
  return query;
}

protocol::Result<std::string> mode_param(const protocol::Json& params) {
  auto mode = optional_text_param(params, "mode");
  if (!mode) return fail(std::move(mode.error()));
  // A missing mode is read as the first name, "literal".
  if (!*mode) return std::string(kModeNames[0]);
  // The parsed enum is thrown away; the parse only checks the text, and the text itself is what
  // gets stored.
  if (auto parsed = parse_search_mode(**mode); !parsed) return fail(std::move(parsed.error()));
  return std::move(**mode);
}

protocol::Result<std::optional<std::string>> glob_param(const protocol::Json& params) {
  auto glob = optional_text_param(params, "glob");
  // A read error, or an absent glob, is returned unchanged.
  if (!glob || !*glob) return glob;
  // An empty glob is rejected before parse_glob sees it.
  if ((*glob)->empty()) return fail(invalid_param(messages::param_fault("glob", messages::kMustNotBeEmpty), "glob"));
  if (auto parsed = parse_glob(**glob); !parsed) {
    return fail(invalid_param(messages::invalid_glob(glob_error_text(parsed.error())), "glob"));
  }
  return glob;
}

// A non-negative integer that fits in T; 0 only where `zero_allowed`.
template <typename T>
protocol::Result<std::optional<T>> limit_param(const protocol::Json& params, std::string_view key, bool zero_allowed) {
  const protocol::Json* value = param_value(params, key);
  // A missing key is no error. It yields an empty optional, and that limit's default is chosen
  // elsewhere.
  if (value == nullptr) return std::optional<T>();
  const auto number = unsigned_integer(*value);
  // Where T is uint32_t, 4294967296 fails the range check. 0 passes only for the context limits.
  const bool ok = number && *number <= std::numeric_limits<T>::max() && (zero_allowed || *number > 0);
  if (ok) return std::optional<T>(static_cast<T>(*number));
  const std::string rule(zero_allowed ? messages::kMustBeInteger : messages::kMustBePositiveInteger);
  return fail(invalid_param("`" + std::string(key) + "`" + rule, key));
}

template <typename T>
protocol::Status read_limit(const protocol::Json& params, std::string_view key, bool zero_allowed,
                  std::optional<T>& field) {
  return store(limit_param<T>(params, key, zero_allowed), field);
}

// The five size and count limits must be positive. context_before and context_after may be 0.
protocol::Status read_limits(const protocol::Json& params, SearchParams& result) {
  return read_in_order(
      [&] { return read_limit(params, "max_matches", false, result.max_matches); },
      [&] { return read_limit(params, "max_matches_per_file", false, result.max_matches_per_file); },
      [&] { return read_limit(params, "max_files", false, result.max_files); },
      [&] { return read_limit(params, "max_file_bytes", false, result.max_file_bytes); },
      [&] { return read_limit(params, "preview_max_chars", false, result.preview_max_chars); },
      [&] { return read_limit(params, "context_before", true, result.context_before); },
      [&] { return read_limit(params, "context_after", true, result.context_after); });
}

}  // namespace

// The match is exact and case-sensitive, so "Regex" fails.
protocol::Result<SearchMode> parse_search_mode(std::string_view text) {
  for (std::size_t i = 0; i < kModeNames.size(); ++i) {
    if (text == kModeNames[i]) return static_cast<SearchMode>(i);
  }
  return fail(invalid_param(messages::invalid_search_mode(text), "mode"));
}

SearchMode search_mode_param(const SearchParams& params) {
  // Fields filled by parse_search_params always hold a valid name, so the Literal fallback applies
  // only to a SearchParams built some other way.
  return parse_search_mode(params.mode).value_or(SearchMode::Literal);
}

std::string_view search_mode_name(SearchMode mode) {
  return kModeNames[static_cast<std::size_t>(mode)];
}

protocol::Result<SearchParams> parse_search_params(const protocol::Json& params) {
  SearchParams result;
  // The key check comes first, ahead of every field.
  const protocol::Status status = read_in_order(
      [&] {
        return check_param_keys(
            params, {"query", "mode", "path", "glob", "case_sensitive", "max_matches",
                     "max_matches_per_file", "max_files", "max_file_bytes", "preview_max_chars",
                     "context_before", "context_after"});
      },
      [&] { return store(query_param(params), result.query); },
      [&] { return store(mode_param(params), result.mode); },
      [&] { return store(optional_text_param(params, "path"), result.path); },
      [&] { return store(glob_param(params), result.glob); },
      [&] { return store(bool_param(params, "case_sensitive", true), result.case_sensitive); },
      [&] { return read_limits(params, result); });
  if (!status) return fail(status.error());
  return result;
}

}  // namespace orvex::runtime
