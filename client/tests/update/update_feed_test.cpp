/*
 * Checks parse_update_feed against JSON feeds built in place. Only the linux-x86_64 entry of
 * "platforms" becomes the package, and entries for other platforms are skipped even when
 * malformed. Structural faults, bad values and oversized input give an error rather than a partial
 * entry. The feed and package helpers build a valid baseline that each case then changes.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "text/base64_encode.hpp"
#include "update/update_feed.hpp"

namespace orvex::client::update {
namespace {

using nlohmann::json;

json feed(const json& platforms) {
  return {{"version", "0.1.17"}, {"notes", "Fixes"}, {"pub_date", "2026-12-01T00:00:00Z"}, {"platforms", platforms}};
}

json package(const std::string& url = "https://127.0.0.1:1/updates/files/p.tar.gz") {
  // The signature is stored as Base64 of a signature text; the test below expects the parser to
  // hand back the decoded text as signature_text.
  return {{"url", url}, {"signature", text::base64_encode("untrusted comment: x\n")}};
}

TEST(UpdateFeedTest, ReadsThisPlatformsPackage) {
  // The windows entry is a bare number, not an object, yet parsing succeeds, so entries for other
  // platforms are not validated.
  auto entry = parse_update_feed(feed({{"linux-x86_64", package()}, {"windows-x86_64", 5}}).dump());
  ASSERT_TRUE(entry) << entry.error();
  EXPECT_EQ(entry->version, "0.1.17");
  EXPECT_EQ(entry->notes, "Fixes");
  EXPECT_EQ(entry->pub_date, "2026-12-01T00:00:00Z");
  ASSERT_TRUE(entry->package);
  EXPECT_EQ(entry->package->url, "https://127.0.0.1:1/updates/files/p.tar.gz");
  EXPECT_EQ(entry->package->signature_text, "untrusted comment: x\n");
}

TEST(UpdateFeedTest, AnotherPlatformOnlyMeansNoPackage) {
  auto entry = parse_update_feed(feed({{"darwin-aarch64", package()}}).dump());
  ASSERT_TRUE(entry);
  EXPECT_FALSE(entry->package);
  // A feed with only a version and an empty platforms object is accepted; the absent notes come
  // back as an empty optional.
  json bare = {{"version", "0.1.17"}, {"platforms", json::object()}};
  entry = parse_update_feed(bare.dump());
  ASSERT_TRUE(entry);
  EXPECT_FALSE(entry->notes);
  EXPECT_FALSE(entry->package);
}

TEST(UpdateFeedTest, MalformedFeedsAreErrors) {
  json no_version = feed({{"linux-x86_64", package()}});
  no_version.erase("version");
  json bad_version = feed({{"linux-x86_64", package()}});
  bad_version["version"] = "0.1.17/../x";
  json numeric_notes = feed({{"linux-x86_64", package()}});
  numeric_notes["notes"] = 5;
  json plain_http = feed({{"linux-x86_64", package("http://127.0.0.1/p.tar.gz")}});
  json no_signature = feed({{"linux-x86_64", {{"url", "https://h/p"}}}});
  json bad_signature = feed({{"linux-x86_64", {{"url", "https://h/p"}, {"signature", "not base64!"}}}});
  // 100000 opening brackets test the nesting limit: the parse must fail rather than descend that
  // deep.
  std::string deep(100000, '[');
  // Besides the changed feeds, this includes an empty string, a top-level array, a feed without
  // platforms, a valid feed behind a UTF-8 byte order mark, and input one byte over kMaxFeedBytes.
  const std::string cases[] = {
      no_version.dump(), bad_version.dump(), numeric_notes.dump(), plain_http.dump(), no_signature.dump(),
      bad_signature.dump(), "[]", "", "{\"version\":\"0.1.17\"}", "\xEF\xBB\xBF" + feed(json::object()).dump(),
      deep, std::string(kMaxFeedBytes + 1, ' '),
  };
  // Only the first 80 characters are printed, so a failure on the 100000-byte cases stays
  // readable.
  for (const auto& text : cases) EXPECT_FALSE(parse_update_feed(text)) << text.substr(0, 80);
}

}  // namespace
}  // namespace orvex::client::update
