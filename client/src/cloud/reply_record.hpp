// Reading the service's reply bodies into records: the body is one JSON
// object (white space around it, nothing after it), no key given twice at any
// level, keys matched exactly, unknown keys skipped; a missing required key or
// a value of the wrong JSON type fails the whole record. Errors are texts for
// a bad response.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/json.hpp"

namespace orvex::client::cloud {

inline constexpr std::size_t kReplyMaxDepth = 64;

// The body as a JSON object.
std::expected<protocol::Json, std::string> read_reply_object(std::string_view body);

// Typed access to one object's keys; the first failure is kept and every
// later read answers a default value.
class ReplyFields {
 public:
  explicit ReplyFields(const protocol::Json& object) : object_(object) {}

  std::string text(std::string_view key);
  std::optional<std::string> optional_text(std::string_view key);  // absent or null: none
  bool flag(std::string_view key);
  // A signed 64-bit integer; a fraction, an exponent or a value out of range fails.
  std::int64_t integer(std::string_view key);
  // The raw value of a required key of any type.
  const protocol::Json* any(std::string_view key);
  // An unsigned 64-bit integer; a sign, a fraction, an exponent or a value
  // out of range fails.
  std::uint64_t unsigned_integer(std::string_view key);
  // The raw value of an optional key: none when absent or null.
  const protocol::Json* optional_any(std::string_view key);
  // Records a failure found by the caller (the first one stands).
  void fail(std::string text);

  std::expected<void, std::string> result() const;

 private:
  const protocol::Json* find(std::string_view key, bool required);

  const protocol::Json& object_;
  std::optional<std::string> error_;
};

// Reads `body` with `read` (which takes ReplyFields& and answers the record).
template <typename Read>
auto decode_reply(std::string_view body, Read read)
    -> std::expected<decltype(read(std::declval<ReplyFields&>())), std::string> {
  auto object = read_reply_object(body);
  if (!object) return std::unexpected(object.error());
  ReplyFields fields(*object);
  auto record = read(fields);
  if (auto ok = fields.result(); !ok) return std::unexpected(ok.error());
  return record;
}

}  // namespace orvex::client::cloud
