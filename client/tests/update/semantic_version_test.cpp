/*
 * Tests parse_semantic_version, compare_versions and is_newer with a chain of versions, each
 * strictly below the next. It also checks that build data is ignored and that malformed strings
 * are refused, including ones with path characters or values past the 64-bit range.
 */
#include <gtest/gtest.h>

#include "update/semantic_version.hpp"
#include "update/update_feed.hpp"

namespace orvex::client::update {
namespace {

TEST(SemanticVersionTest, PrecedenceFollowsTheRules) {
  // Each strictly below the next.
  const char* ordered[] = {"0.1.9",         "0.1.16",         "0.2.0",       "1.0.0-alpha", "1.0.0-alpha.1",
                           "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",
                           "1.0.0",         "1.0.1",          "1.10.0",      "18446744073709551615.0.0"};
  // Both directions are checked for each neighbouring pair. For example, beta.2 ranks below
  // beta.11 because numeric identifiers compare as numbers.
  for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
    auto lower = parse_semantic_version(ordered[i]);
    auto upper = parse_semantic_version(ordered[i + 1]);
    ASSERT_TRUE(lower && upper) << ordered[i] << " " << ordered[i + 1];
    EXPECT_TRUE(compare_versions(*lower, *upper) < 0) << ordered[i] << " < " << ordered[i + 1];
    EXPECT_TRUE(compare_versions(*upper, *lower) > 0) << ordered[i + 1] << " > " << ordered[i];
  }
}

TEST(SemanticVersionTest, BuildDataDoesNotCount) {
  EXPECT_EQ(is_newer("1.0.0+build.5", "1.0.0"), false);
  EXPECT_EQ(is_newer("1.0.0", "1.0.0+other"), false);
  EXPECT_EQ(is_newer("0.1.17", "0.1.16"), true);
  EXPECT_EQ(is_newer("0.1.16", "0.1.16"), false);
  EXPECT_EQ(is_newer("0.1.15", "0.1.16"), false);
}

TEST(SemanticVersionTest, MalformedVersionsAreRefused) {
  // The refused strings include leading zeros, prefixes, empty identifiers, spaces, a value one
  // past 18446744073709551615, non-ASCII characters and path separators.
  for (const char* bad : {"", "1", "1.0", "1.0.0.0", "01.0.0", "1.00.0", "v1.0.0", "1.0.0-", "1.0.0-a..b",
                          "1.0.0-01", "1.0.0+", "1.0.0+a_b", " 1.0.0", "1.0.0 ", "1.0.-1", "18446744073709551616.0.0",
                          "1.0.0-ü", "../1.0.0", "1.0.0/x"})
    EXPECT_FALSE(parse_semantic_version(bad)) << bad;
  // A version that does not parse is reported as not newer, not as an error.
  EXPECT_FALSE(is_newer("garbage", "0.1.16"));
}

}  // namespace
}  // namespace orvex::client::update
