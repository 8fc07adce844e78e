// Taking a UI command's named arguments out of the call's JSON object, with
// the window shell's texts for a missing key and for a value of the wrong type.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/json.hpp"

namespace orvex::client {

enum class ArgKind { Text, OptionalText, AnyValue };

struct ArgSpec {
  std::string_view key;
  ArgKind kind;
};

// The arguments in the order of their specs; an absent optional text is null.
class TakenArgs {
 public:
  explicit TakenArgs(std::vector<protocol::Json> values) : values_(std::move(values)) {}
  const std::string& text(std::size_t i) const { return values_.at(i).get_ref<const std::string&>(); }
  std::optional<std::string> optional_text(std::size_t i) const {
    return values_.at(i).is_null() ? std::nullopt : std::optional(text(i));
  }
  const protocol::Json& value(std::size_t i) const { return values_.at(i); }

 private:
  std::vector<protocol::Json> values_;
};

// The first argument that cannot be taken ends the taking with its text:
// "command {name} missing required key {key}" or
// "invalid args `{key}` for command `{name}`: invalid type: …, expected a string".
std::expected<TakenArgs, std::string> take_args(std::string_view command, std::span<const ArgSpec> specs,
                                                 const protocol::Json& args);

}  // namespace orvex::client
