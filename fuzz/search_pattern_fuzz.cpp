// libFuzzer target: compiling a code-search query in each mode and matching
// lines with it. The first byte picks the mode and the case flag, the rest
// (up to 512 characters) is the query. Compilation may fail only with its
// documented errors; matches must come in increasing order within the line;
// and a line with a regular-expression match must be found by the
// whole-file candidate search, also amid other lines.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "commands/search/search_pattern.hpp"

namespace {

using namespace orvex::runtime;

void require(bool condition) {
  if (!condition) std::abort();
}

// At most 512 characters, as the parameter reader allows.
std::string_view first_chars(std::string_view text, std::size_t max_chars) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (chars++ == max_chars) return text.substr(0, i);
  }
  return text;
}

void check_order(const std::vector<LineMatch>& matches, std::string_view line, bool bounded) {
  for (std::size_t i = 0; i < matches.size(); ++i) {
    if (bounded) require(matches[i].offset <= line.size());
    if (i > 0) require(matches[i].offset > matches[i - 1].offset);
  }
}

// A line with a match is a candidate, alone and between other lines.
void check_candidates(const LineRegex& regex, std::string_view line) {
  std::vector<std::size_t> starts;
  regex.find_all(line, starts);
  if (starts.empty()) return;
  const std::size_t alone = regex.next_candidate(line, 0);
  require(alone != std::string_view::npos && alone <= line.size());
  const std::string text = "zz\n" + std::string(line) + "\r\nzz";
  const std::size_t found = regex.next_candidate(text, 3);
  require(found != std::string_view::npos && found <= 3 + line.size() + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto mode = static_cast<SearchMode>(data[0] % 3);
  const bool case_sensitive = (data[0] & 4) == 0 || mode == SearchMode::Symbol;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string_view query = first_chars(rest, 512);
  if (query.empty()) return 0;
  auto pattern = compile_search_pattern(mode, query, case_sensitive);
  if (!pattern) {
    const orvex::protocol::RuntimeError& error = pattern.error();
    require(mode != SearchMode::Literal);
    if (mode == SearchMode::Regex) require(error.code == orvex::protocol::ErrorCode::InvalidRequest);
    else require(error.code == orvex::protocol::ErrorCode::Internal && error.retryable);
    return 0;
  }
  const std::string lines[] = {std::string(query), "let sayı = ğüş(İx) + foo_bar", "", "  x \t y ",
                               std::string(rest.substr(rest.size() / 2))};
  LineMatcher matcher(*pattern);
  for (const std::string& line : lines) {
    if (line.find('\n') != std::string::npos) continue;
    const bool lowered = mode == SearchMode::Literal && !case_sensitive;
    check_order(matcher.match(line), line, !lowered);
    if (const auto* regex = std::get_if<RegexPattern>(&*pattern)) check_candidates(regex->regex, line);
  }
  return 0;
}
