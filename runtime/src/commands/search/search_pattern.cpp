/*
 * Compiles a query into one of three pattern kinds (literal needle, line regex, or symbol word
 * with definition and reference regexes) and finds its byte offsets within one line. LineMatcher
 * keeps a pointer to the pattern, so the pattern must outlive it. It keeps its match, start and
 * lower-casing buffers from call to call, and match() returns a reference into them.
 */
#include "commands/search/search_pattern.hpp"

#include "commands/search/search_text.hpp"
#include "commands/search/symbol_patterns.hpp"
#include "messages/runtime_messages.hpp"
#include "text/full_lower_case.hpp"

namespace orvex::runtime {

namespace {

protocol::Result<LineRegex> compile_symbol_part(const std::string& pattern, std::string_view message) {
  // Symbol regexes are always compiled case-sensitive. A compile failure becomes an Internal
  // error, with the given prefix placed in front of the regex's error text.
  auto regex = LineRegex::compile(pattern, false);
  if (!regex) return fail(protocol::runtime_error(protocol::ErrorCode::Internal, std::string(message) + regex.error()));
  return std::move(*regex);
}

protocol::Result<SearchPattern> compile_symbol(std::string_view query) {
  // The query is escaped before it goes into the definition and reference patterns. The definition
  // is compiled first, so its error is the one reported when both would fail.
  const std::string escaped = escape_symbol(query);
  auto definition = compile_symbol_part(definition_pattern(escaped), messages::kSymbolDefinitionPrefix);
  if (!definition) return fail(std::move(definition.error()));
  auto reference = compile_symbol_part(reference_pattern(escaped), messages::kSymbolReferencePrefix);
  if (!reference) return fail(std::move(reference.error()));
  return SymbolPattern{std::string(query), std::move(*definition), std::move(*reference)};
}

}  // namespace

SearchMode search_pattern_mode(const SearchPattern& pattern) {
  // The variant's alternatives are in the same order as SearchMode's enumerators, so the index is
  // the mode.
  return static_cast<SearchMode>(pattern.index());
}

std::string_view line_match_kind_name(LineMatchKind kind) {
  switch (kind) {
    case LineMatchKind::Definition: return "definition";
    case LineMatchKind::Reference: return "reference";
    case LineMatchKind::Other: return "other";
  }
  // Reached only for a value outside the three enumerators.
  return "other";
}

protocol::Result<SearchPattern> compile_search_pattern(SearchMode mode, std::string_view query,
                                             bool case_sensitive) {
  switch (mode) {
    case SearchMode::Literal:
      // When the search is case-insensitive, the needle is stored fully lower-cased, and
      // match_literal lower-cases each line to compare against it.
      return LiteralPattern{case_sensitive,
                            case_sensitive ? std::string(query) : text::full_lower_case(query)};
    case SearchMode::Regex: {
      auto regex = LineRegex::compile(query, !case_sensitive);
      if (!regex) return fail(protocol::invalid_field("invalid_regex", messages::invalid_regex(regex.error()), "query"));
      return RegexPattern{std::move(*regex)};
    }
    case SearchMode::Symbol: return compile_symbol(query);
  }
  // Reached only for a mode outside the three enumerators.
  return fail(protocol::runtime_error(protocol::ErrorCode::Internal, std::string(messages::kUnknownSearchMode)));
}

const std::vector<LineMatch>& LineMatcher::match(std::string_view line) {
  // Clearing here makes the reference returned by the previous call stale.
  matches_.clear();
  if (const auto* literal = std::get_if<LiteralPattern>(pattern_)) {
    match_literal(*literal, line);
  } else if (const auto* regex = std::get_if<RegexPattern>(pattern_)) {
    regex->regex.find_all(line, starts_);
    add_all(LineMatchKind::Other);
  } else {
    match_symbol(std::get<SymbolPattern>(*pattern_), line);
  }
  return matches_;
}

void LineMatcher::match_literal(const LiteralPattern& literal, std::string_view line) {
  std::string_view haystack = line;
  if (!literal.case_sensitive) {
    // ASCII lines are lowered byte by byte into the reused lowered_ buffer. Other lines go through
    // full Unicode lower-casing. Either way, the offsets pushed below are positions in haystack.
    if (is_ascii(line)) {
      haystack = ascii_lower_into(line, lowered_);
    } else {
      lowered_ = text::full_lower_case(line);
      haystack = lowered_;
    }
  }
  const std::string& needle = literal.needle;
  // Each search resumes past the previous match, so matches never overlap: "aa" in "aaaa" gives
  // offsets 0 and 2. With an empty needle, the step of 1 still moves forward, so the loop ends.
  const std::size_t step = needle.empty() ? 1 : needle.size();
  for (std::size_t at = haystack.find(needle); at != std::string_view::npos;
       at = haystack.find(needle, at + step)) {
    matches_.push_back(LineMatch{LineMatchKind::Other, at});
  }
}

void LineMatcher::match_symbol(const SymbolPattern& symbol, std::string_view line) {
  find_whole_words(line, symbol.word, starts_);
  // Without a whole-word occurrence the line has no matches, whatever the two regexes would say.
  if (starts_.empty()) return;
  // Definition is tested before reference, so a line matching both is a Definition. Every
  // occurrence on the line gets that one kind.
  const LineMatchKind kind = symbol.definition.matches(line)  ? LineMatchKind::Definition
                             : symbol.reference.matches(line) ? LineMatchKind::Reference
                                                              : LineMatchKind::Other;
  add_all(kind);
}

void LineMatcher::add_all(LineMatchKind kind) {
  for (const std::size_t start : starts_) matches_.push_back(LineMatch{kind, start});
}

std::vector<LineMatch> match_line(const SearchPattern& pattern, std::string_view line) {
  // The matcher is local, so the result is returned as a copy of its vector.
  LineMatcher matcher(pattern);
  return matcher.match(line);
}

}  // namespace orvex::runtime
