// Field readers shared by every command parameter reader: the object and
// unknown-key checks, the value kinds (texts, booleans, integers, lists, maps)
// and the INVALID_REQUEST errors they give, each with details {"field", "reason"}.
//
// An absent key and a JSON null are treated alike everywhere.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/json.hpp"
#include "protocol/runtime_error.hpp"

namespace orvex::runtime {

// INVALID_REQUEST, not retryable, details {"field": field, "reason": reason}.
inline protocol::RuntimeError param_error(std::string_view reason, std::string message,
                                std::string_view field) {
  return protocol::invalid_field(reason, std::move(message), field);
}

// param_error with reason "invalid_params".
protocol::RuntimeError invalid_param(std::string message, std::string_view field);

// param_error with reason "unknown_param": "bilinmeyen parametre: `{key}`".
protocol::RuntimeError unknown_param(std::string_view key);

// param_error with reason "missing_param": "`{key}` gerekli".
protocol::RuntimeError missing_param(std::string_view key);

// The error of an absent `path`: missing_param "`path` gerekli".
protocol::RuntimeError missing_path();

// The value under `key`, or nullptr when the key is absent, its value is null
// or `params` is not an object.
const protocol::Json* param_value(const protocol::Json& params, std::string_view key);

// The number held as an unsigned integer: written without sign, fraction and
// exponent and at most 2^64-1. A positive signed integer built in code counts
// too; the parser never makes one, and -0 stays refused.
std::optional<std::uint64_t> unsigned_integer(const protocol::Json& value);

// The first two checks of every reader: `params` is an object ("params bir
// JSON nesnesi olmalı"), and every key, visited in ascending bytewise order, is
// one of `allowed` (else unknown_param naming the first stranger).
protocol::Status check_param_keys(const protocol::Json& params, std::initializer_list<std::string_view> allowed);

// Required text: absent or null gives missing_param; a non-string
// "`{key}` metin olmalı". The empty text is accepted.
protocol::Result<std::string> required_text_param(const protocol::Json& params, std::string_view key);

// Required text as above that must also not be empty: "`{key}` boş olamaz".
protocol::Result<std::string> non_empty_text_param(const protocol::Json& params, std::string_view key);

// Optional text: absent or null gives none; a non-string "`{key}` metin olmalı".
protocol::Result<std::optional<std::string>> optional_text_param(const protocol::Json& params, std::string_view key);

// Boolean: absent or null gives `fallback`; a non-boolean "`{name}` boolean
// olmalı" with `name` as field.
protocol::Result<bool> bool_param(const protocol::Json* value, std::string_view name, bool fallback);
protocol::Result<bool> bool_param(const protocol::Json& params, std::string_view key, bool fallback);

// Positive integer: an unsigned integer greater than 0, or none when absent;
// else "`{key}` sıfırdan büyük bir tamsayı olmalı".
protocol::Result<std::optional<std::uint64_t>> positive_int_param(const protocol::Json& params, std::string_view key);

// Count: an unsigned integer, 0 included, or `fallback` when absent; else
// "`{key}` bir tamsayı olmalı".
protocol::Result<std::uint64_t> count_param(const protocol::Json& params, std::string_view key,
                                  std::uint64_t fallback);

// Text map: an object whose values are all texts, or empty when absent. Not an
// object: "`{key}` bir nesne olmalı"; the first entry in key order whose value
// is not a text: "`{key}.{name}` metin olmalı" with `key` as field.
protocol::Result<std::map<std::string, std::string>> text_map_param(const protocol::Json& params,
                                                          std::string_view key);

// Text list: an array of texts in order, or empty when absent. Not an array:
// "`{key}` bir metin listesi olmalı"; the first element that is not a text:
// "`{key}` yalnızca metin içermeli".
protocol::Result<std::vector<std::string>> string_list_param(const protocol::Json& params, std::string_view key);

// The text-list rule for the value of `paths` (nullptr when absent).
protocol::Result<std::vector<std::string>> paths_param(const protocol::Json* value);

// Moves a read value into `field`, or passes its error on.
template <typename T, typename Field>
protocol::Status store(protocol::Result<T> value, Field& field) {
  if (!value) return fail(std::move(value.error()));
  field = std::move(*value);
  return {};
}

// Runs the reading steps in order; the first error ends the reading.
template <typename... Steps>
protocol::Status read_in_order(Steps&&... steps) {
  protocol::Status status;
  static_cast<void>(((status = steps()) && ...));
  return status;
}

}  // namespace orvex::runtime
