// Reading TOML text into a PolicyFile by the policy schema.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "policy/policy_file.hpp"

namespace orvex::runtime {

// A failure of the TOML reader: where (1-based) and why.
struct TomlFault {
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  std::string cause;
};

// Parses `text` as TOML and reads it by the policy schema: absent keys take
// their defaults, unknown keys are ignored, a section may be a table or an
// array. The version is not judged here. Recurses as deep as the text nests.
std::expected<PolicyFile, TomlFault> read_policy_toml(std::string_view text);

// "TOML parse error at line L, column C", the line with a marker under the
// column, then the cause.
std::string toml_fault_text(std::string_view text, const TomlFault& fault);

}  // namespace orvex::runtime
