// libFuzzer target: the code-search glob parser and matcher. The input is a
// pattern, then (after the first NUL byte, if any) a path to match. A refused
// pattern must name a position inside the pattern and one of the fixed
// messages; an accepted one must match without crashing, also the empty
// path and the pattern text itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "commands/search/glob_match.hpp"
#include "commands/search/glob_pattern.hpp"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string_view pattern = input.substr(0, split);
  const std::string_view path = split == std::string_view::npos ? pattern : input.substr(split + 1);
  const auto parsed = orvex::runtime::parse_glob(pattern);
  if (!parsed) {
    const auto& error = parsed.error();
    // Characters, a malformed byte counting as one: never more than the bytes.
    require(error.position <= pattern.size());
    require(error.message == "wildcards are either regular `*` or recursive `**`" ||
            error.message == "recursive wildcards must form a single path component" ||
            error.message == "invalid range pattern");
    require(orvex::runtime::glob_error_text(error).starts_with("Pattern syntax error near position "));
    return 0;
  }
  (void)orvex::runtime::glob_matches(*parsed, path);
  (void)orvex::runtime::glob_matches(*parsed, "");
  // "**" alone matches every path.
  if (pattern == "**") require(orvex::runtime::glob_matches(*parsed, path));
  return 0;
}
