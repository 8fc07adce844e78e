// Strict reading of one JSON object of a scenario: each key is taken at most
// once with its type checked, and a key nobody took is an error. Errors name
// the place ("step 3 (command)") and the key.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "agent_ports.hpp"

namespace orvex::service {

// The error of a scenario that cannot be read; caught at the parser's entry.
struct ScenarioFault {
  std::string message;
};

class FieldReader {
 public:
  // Throws ScenarioFault when `value` is not an object.
  FieldReader(const Json& value, std::string where);

  const std::string& where() const { return where_; }

  // The member, or nullptr when absent; marks it as read.
  const Json* take(std::string_view key);

  std::string required_text(std::string_view key);
  std::optional<std::string> optional_text(std::string_view key);
  // A text of [A-Za-z0-9_-], 1 to 64 characters.
  std::optional<std::string> optional_name(std::string_view key);
  std::optional<std::uint64_t> optional_positive(std::string_view key, std::uint64_t max);
  bool optional_bool(std::string_view key, bool fallback);

  // Throws when a member was not read.
  void finish() const;

  [[noreturn]] void fail(std::string_view what) const;

 private:
  const Json& object_;
  std::string where_;
  std::set<std::string, std::less<>> read_;
};

}  // namespace orvex::service
