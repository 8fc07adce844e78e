// Shared test helper: a protocol line that must parse.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "protocol/protocol.hpp"

namespace orvex::protocol {

// The parsed line; a parse failure is reported and gives null.
inline Json line(std::string_view text) {
  auto parsed = parse_line(text);
  if (!parsed) {
    ADD_FAILURE() << "line did not parse: " << text << ": " << parsed.error();
    return Json();
  }
  return *parsed;
}

}  // namespace orvex::protocol
