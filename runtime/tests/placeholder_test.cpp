/*
 * Checks that error_code_str maps ErrorCode::Internal to INTERNAL, so the test binary links
 * against the runtime error code.
 */
#include <gtest/gtest.h>
#include "runtime_error.hpp"
TEST(Placeholder, Builds) { EXPECT_EQ(orvex::runtime::error_code_str(orvex::runtime::ErrorCode::Internal), "INTERNAL"); }
