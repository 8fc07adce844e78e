// Helpers shared by the parameter reader tests: JSON from wire text and the
// expected shape of a parameter error.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "protocol/json.hpp"
#include "protocol/runtime_error.hpp"

namespace orvex::runtime::testing {

// Parsed from text, so numbers take the forms the request reader gives them.
inline protocol::Json wire(std::string_view text) { return protocol::Json::parse(text); }

struct ParamErrorCase {
  std::string params;
  std::string reason;
  std::string message;
  std::string field;
};

inline void expect_param_error(const protocol::RuntimeError& error, const ParamErrorCase& expected) {
  EXPECT_EQ(error.code, protocol::ErrorCode::InvalidRequest);
  EXPECT_FALSE(error.retryable);
  EXPECT_EQ(error.message, expected.message);
  EXPECT_EQ(error.details, (protocol::Json{{"field", expected.field}, {"reason", expected.reason}}));
}

// Runs `reader` over each case's params and expects exactly its error.
template <typename Reader, typename Cases>
void expect_reader_errors(Reader reader, const Cases& cases) {
  for (const ParamErrorCase& c : cases) {
    SCOPED_TRACE(c.params);
    const auto read = reader(wire(c.params));
    ASSERT_FALSE(read.has_value());
    expect_param_error(read.error(), c);
  }
}

// Runs `reader` over each case's params and expects its typed value.
template <typename Reader, typename Cases>
void expect_reader_values(Reader reader, const Cases& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.params);
    const auto read = reader(wire(c.params));
    ASSERT_TRUE(read.has_value()) << read.error().message;
    EXPECT_TRUE(*read == c.expected);
  }
}

}  // namespace orvex::runtime::testing
