// From the policy file's bytes to a PolicyFile, without touching any file.
#include <algorithm>

#include "policy/policy_errors.hpp"
#include "policy/policy_file.hpp"
#include "policy/policy_toml.hpp"
#include "policy/run_with_stack.hpp"
#include "text/unicode.hpp"

namespace orvex::runtime {

namespace {

// The TOML reader recurses once per level of nesting, and every level needs a
// dot, a bracket or a brace, so their count bounds the depth. A level takes a
// few hundred bytes of stack; the reader runs on a thread with room for all.
constexpr std::size_t kBaseStackBytes = std::size_t{8} << 20;
constexpr std::size_t kStackBytesPerLevel = 2048;
constexpr std::size_t kMaxStackBytes = std::size_t{1} << 30;
constexpr std::size_t kMaxNesting = (kMaxStackBytes - kBaseStackBytes) / kStackBytesPerLevel;

std::size_t nesting_bound(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return c == '.' || c == '[' || c == '{';
  }));
}

std::expected<PolicyFile, TomlFault> read_on_deep_stack(std::string_view text) {
  const std::size_t bound = nesting_bound(text);
  if (bound > kMaxNesting) {
    return std::unexpected(TomlFault{0, 0,
                                     "the text has more than " + std::to_string(kMaxNesting) +
                                         " dots, brackets and braces, more nesting than can be read"});
  }
  const std::size_t stack_bytes = kBaseStackBytes + bound * kStackBytesPerLevel;
  std::expected<PolicyFile, TomlFault> result;
  const bool ran = run_with_stack(stack_bytes, [&] { result = read_policy_toml(text); });
  if (!ran) {
    return std::unexpected(TomlFault{
        0, 0, "no thread with a stack of " + std::to_string(stack_bytes) + " bytes could be started"});
  }
  return result;
}

}  // namespace

protocol::Result<PolicyFile> parse_policy_text(std::string_view bytes) {
  if (!text::is_valid_utf8(bytes)) return fail(policy_read_failed("stream did not contain valid UTF-8"));
  auto file = read_on_deep_stack(bytes);
  if (!file) return fail(policy_parse_failed(toml_fault_text(bytes, file.error())));
  if (file->version != 1) return fail(policy_version_unsupported(file->version));
  return std::move(*file);
}

}  // namespace orvex::runtime
