// Reading a reply record of the service: the body is one JSON object with
// white space around it and nothing after it; keys are matched exactly,
// unknown keys are skipped, a key given twice or a value of the wrong type is
// refused. Errors are the reader's description, shown after "bad response: ".
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/json.hpp"

namespace orvex::client::cloud {

// Nesting deeper than this is refused before anything is built from it.
inline constexpr int kReplyMaxDepth = 64;

template <typename T>
using Decoded = std::expected<T, std::string>;

// The body as one JSON object; no byte-order mark, no duplicate key at any level.
Decoded<protocol::Json> read_reply_object(std::string_view body);

// Members of a decoded object; `where` names the record in error texts.
class RecordFields {
 public:
  RecordFields(const protocol::Json& object, std::string_view where) : object_(object), where_(where) {}

  Decoded<std::string> text(std::string_view key) const;
  Decoded<std::optional<std::string>> optional_text(std::string_view key) const;
  Decoded<bool> flag(std::string_view key) const;
  Decoded<std::uint64_t> unsigned_number(std::string_view key) const;
  // The member itself: none when absent or null.
  Decoded<const protocol::Json*> optional_value(std::string_view key) const;

 private:
  Decoded<const protocol::Json*> required(std::string_view key) const;
  std::string wrong_type(std::string_view key, std::string_view expected) const;

  const protocol::Json& object_;
  std::string where_;
};

}  // namespace orvex::client::cloud
