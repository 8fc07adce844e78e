// libFuzzer target: the textual rules of request paths and the path flags.
// Any accepted text must give components that obey every rule, and joining
// them again must give the same components.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "workspace/path_rules.hpp"

namespace {

using orvex::protocol::ErrorCode;

void require(bool condition) {
  if (!condition) std::abort();
}

// The component rules the test expects: not empty, not "." or "..", none of slash, backslash,
// colon or NUL, and no trailing dot or space. The explicit length 4 keeps the NUL in the search
// set.
bool valid_component(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\:\0", 4)) == std::string::npos &&
         name.back() != '.' && name.back() != ' ';
}

std::string join(const std::vector<std::string>& components) {
  std::string text;
  // Puts "/" only between components, so {"a","b"} gives "a/b" with no leading or trailing slash.
  for (const std::string& name : components) text += (text.empty() ? "" : "/") + name;
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto components = orvex::runtime::validate_relative_path(text);
  if (!components) {
    const auto& error = components.error();
    // A refusal must carry one of these two codes, must not be retryable, and must have details
    // with a "reason" key.
    require(error.code == orvex::protocol::ErrorCode::InvalidRequest ||
            error.code == orvex::protocol::ErrorCode::PathOutsideWorkspace);
    require(!error.retryable && error.details && error.details->contains("reason"));
    return 0;
  }
  require(size <= orvex::runtime::kMaxPathBytes);
  for (const std::string& name : *components) require(valid_component(name));
  // The round trip is skipped for an empty list, since joining it gives empty text.
  if (!components->empty()) {
    const auto again = orvex::runtime::validate_relative_path(join(*components));
    require(again && *again == *components);
  }
  const auto flags = orvex::runtime::path_flags(*components);
  const auto word = orvex::runtime::pack_path_flags(flags);
  // Packing the flags into a word must lose nothing, and an empty path must pack to zero.
  require(orvex::runtime::unpack_path_flags(word) == flags);
  if (components->empty()) require(word == 0);
  return 0;
}
