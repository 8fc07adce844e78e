/*
 * Builds the regex text of a symbol search and finds whole-word hits of a query. escape_symbol
 * backslashes regex metacharacters in the query, fill puts that escaped text into every {} hole of
 * the verbose definition or reference template, and find_whole_words uses plain substring search,
 * keeping only hits that the Unicode word tests of unicode_word place at word boundaries.
 */
#include "commands/search/symbol_patterns.hpp"

#include "commands/search/unicode_word.hpp"

namespace orvex::runtime {

namespace {

// Searched one byte at a time, so the bytes of a multibyte UTF-8 character never match and pass
// through unescaped.
constexpr std::string_view kEscaped = "#$&()*+-.?[\\]^{|}~";

constexpr std::string_view kDefinition = R"((?x)^\s*(?:
    (?:pub\s+)?(?:async\s+)?fn\s+{}\b
  | (?:async\s+)?def\s+{}\b
  | (?:async\s+)?function\s+{}\b
  | class\s+{}\b
  | (?:pub\s+)?(?:struct|enum|trait|type|interface)\s+{}\b
  | (?:pub\s+)?(?:const|static|let|var|val)\s+{}\b
  | {}\s*=
))";

// The # is escaped because in (?x) mode a bare # starts a comment.
constexpr std::string_view kReference = R"((?x)^\s*(?:
    import\b.*\b{}\b
  | from\s+\S+\s+import\b.*\b{}\b
  | use\s+.*\b{}\b
  | require\s*\([^)]*\b{}\b
  | \#include\s*[<"][^\n]*\b{}\b
))";

// Example: "a{}b{}" with "x" copies "a", "x", "b", "x" and then the empty tail, giving "axbx"; the
// search resumes in the pattern, never in the inserted text.
std::string fill(std::string_view pattern, std::string_view escaped) {
  std::string out;
  std::size_t start = 0;
  for (std::size_t hole = pattern.find("{}"); hole != std::string_view::npos;
       hole = pattern.find("{}", start)) {
    out.append(pattern.substr(start, hole - start));
    out.append(escaped);
    start = hole + 2;
  }
  out.append(pattern.substr(start));
  return out;
}

}  // namespace

std::string escape_symbol(std::string_view query) {
  std::string out;
  // Twice the size is the worst case, when every byte is escaped.
  out.reserve(query.size() * 2);
  for (const char c : query) {
    if (kEscaped.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

std::string definition_pattern(std::string_view escaped) { return fill(kDefinition, escaped); }
std::string reference_pattern(std::string_view escaped) { return fill(kReference, escaped); }

void find_whole_words(std::string_view line, std::string_view word, std::vector<std::size_t>& starts) {
  starts.clear();
  // An empty word is found at every offset, and a match there would not advance `from`.
  if (word.empty()) return;
  const bool first_is_word = word_at(word, 0);
  const bool last_is_word = word_before(word, word.size());
  std::size_t from = 0;
  for (std::size_t at = line.find(word); at != std::string_view::npos; at = line.find(word, from)) {
    // A boundary holds where word-ness differs across the edge, as \b does, so a word starting
    // with "-" needs a word character before it.
    const bool boundary_before = word_before(line, at) != first_is_word;
    const bool boundary_after = word_at(line, at + word.size()) != last_is_word;
    if (boundary_before && boundary_after) {
      starts.push_back(at);
      from = at + word.size();
    } else {
      // Steps one byte, not past the miss, so a later overlapping hit is still found: "ab" in "xab
      // ab" fails at 1 and matches at 4.
      from = at + 1;
    }
  }
}

}  // namespace orvex::runtime
