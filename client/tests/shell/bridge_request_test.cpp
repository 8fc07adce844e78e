/*
 * Tests how messages from the page over the bridge are checked. read_bridge_request accepts a JSON
 * object with a string "k", a string "cmd" and an optional object "args". same_key compares two
 * keys, and uri_on_origin decides whether a URI belongs to the app's own origin.
 */
#include "shell/bridge/bridge_request.hpp"

#include <gtest/gtest.h>

namespace orvex::client::shell {
namespace {

TEST(BridgeRequest, ReadsKeyCommandAndArguments) {
  auto request = read_bridge_request(R"({"k":"abc","cmd":"set_workspace","args":{"path":"/w"}})");
  ASSERT_TRUE(request.has_value()) << request.error();
  EXPECT_EQ(request->key, "abc");
  EXPECT_EQ(request->cmd, "set_workspace");
  EXPECT_EQ(request->args, protocol::Json({{"path", "/w"}}));
  // A missing or null "args" becomes an empty object, so a command always receives an object.
  for (const char* text : {R"({"k":"abc","cmd":"get_status"})", R"({"k":"abc","cmd":"get_status","args":null})"}) {
    auto bare = read_bridge_request(text);
    ASSERT_TRUE(bare.has_value()) << text;
    EXPECT_EQ(bare->args, protocol::Json::object());
  }
}

TEST(BridgeRequest, RefusesMalformedMessages) {
  // Nests 200 arrays to test the depth limit. The other cases are a non-object top level, a
  // missing or non-string key or command, non-object args, invalid UTF-8, a leading byte order
  // mark and truncated JSON.
  const std::string deep = R"({"k":"a","cmd":"x","args":{"v":)" + std::string(200, '[') + std::string(200, ']') + "}}";
  for (const std::string& text : {std::string(""), std::string("[]"), std::string("\"get_status\""),
                                  std::string(R"({"cmd":"get_status"})"), std::string(R"({"k":1,"cmd":"get_status"})"),
                                  std::string(R"({"k":"a","cmd":["get_status"]})"),
                                  std::string(R"({"k":"a","cmd":"x","args":[1]})"),
                                  std::string(R"({"k":"a","cmd":"x","args":"s"})"),
                                  std::string("{\"k\":\"a\",\"cmd\":\"\xff\"}"),
                                  std::string("\xEF\xBB\xBF{\"k\":\"a\",\"cmd\":\"x\"}"), std::string(R"({"k":"a",)"),
                                  deep}) {
    EXPECT_FALSE(read_bridge_request(text).has_value()) << text.substr(0, 60);
  }
}

TEST(BridgeRequest, RefusesAMessageOverTheSizeLimit) {
  std::string text = R"({"k":"a","cmd":"x","args":{"v":")";
  // The padding alone equals kMaxBridgeMessageBytes, so the surrounding JSON pushes the message
  // past the limit.
  text.append(kMaxBridgeMessageBytes, 'a');
  text += "\"}}";
  EXPECT_FALSE(read_bridge_request(text).has_value());
}

TEST(BridgeRequest, KeysCompareWhole) {
  // Keys match only when every byte and the length are equal; a prefix or an empty key never
  // matches.
  EXPECT_TRUE(same_key("0123abcd", "0123abcd"));
  EXPECT_FALSE(same_key("0123abcd", "0123abce"));
  EXPECT_FALSE(same_key("0123abcd", "0123abc"));
  EXPECT_FALSE(same_key("", "a"));
}

TEST(BridgeRequest, OriginMatchesOnlyItselfAndItsPaths) {
  constexpr std::string_view own = "orvex://app";
  // The origin is accepted on its own, with a trailing slash, or followed by a path.
  EXPECT_TRUE(uri_on_origin("orvex://app/index.html", own));
  EXPECT_TRUE(uri_on_origin("orvex://app", own));
  EXPECT_TRUE(uri_on_origin("orvex://app/", own));
  // Refused cases include a longer host with the same prefix, userinfo, an explicit port, another
  // scheme or case, the origin embedded inside a different URI, and empty input.
  for (std::string_view uri : {"orvex://app.evil/index.html", "orvex://app@evil/", "orvex://apple/", "orvex://ap",
                               "https://orvex://app/", "http://app/index.html", "about:blank", "", "ORVEX://evil/",
                               "orvex://app:80/", "data:text/html,orvex://app/"}) {
    EXPECT_FALSE(uri_on_origin(uri, own)) << uri;
  }
  // An empty own origin matches nothing.
  EXPECT_FALSE(uri_on_origin("orvex://app/", ""));
}

}  // namespace
}  // namespace orvex::client::shell
