/*
 * Checks how ws_target turns a configured server base URL into the websocket endpoint. The scheme
 * decides whether the connection is secure, and the port defaults by scheme. The Host header
 * includes the port only when the URL gives one, and any path, query or fragment is replaced by
 * the fixed client path. The second test pins the error texts for refused schemes and for plain
 * http to a non-loopback host.
 */
#include "session/ws_target.hpp"

#include <gtest/gtest.h>

namespace orvex::client::session {
namespace {

TEST(WsTarget, BaseUrlsMapToTheOneEndpoint) {
  struct Case {
    std::string base;
    bool secure;
    std::string host, port, host_header;
  };
  const std::vector<Case> cases = {
      {"https://api.example.com", true, "api.example.com", "443", "api.example.com"},
      {"https://api.example.com///", true, "api.example.com", "443", "api.example.com"},
      {"HTTPS://api.example.com:8443/api?x=1#f", true, "api.example.com", "8443", "api.example.com:8443"},
      {"http://127.0.0.1:4000/", false, "127.0.0.1", "4000", "127.0.0.1:4000"},
      {"http://localhost", false, "localhost", "80", "localhost"},
      {"http://[::1]:9/base", false, "::1", "9", "[::1]:9"},
  };
  for (const auto& c : cases) {
    auto target = ws_target(c.base);
    ASSERT_TRUE(target) << c.base << ": " << connect_error_text(target.error());
    EXPECT_EQ(target->secure, c.secure) << c.base;
    EXPECT_EQ(target->host, c.host) << c.base;
    EXPECT_EQ(target->port, c.port) << c.base;
    EXPECT_EQ(target->host_header, c.host_header) << c.base;
    EXPECT_EQ(target->path, "/v1/clients/ws") << c.base;
  }
}

TEST(WsTarget, RefusedBaseUrls) {
  auto text = [](std::string_view base) {
    auto target = ws_target(base);
    return target ? std::string("accepted") : connect_error_text(target.error());
  };
  EXPECT_EQ(text("ws://127.0.0.1:1"), "connect: unsupported scheme ws");
  EXPECT_EQ(text("wss://api.example.com"), "connect: unsupported scheme wss");
  EXPECT_EQ(text("ftp://api.example.com"), "connect: unsupported scheme ftp");
  // The credential never travels in clear text to another machine.
  EXPECT_EQ(text("http://api.example.com"),
            "connect: server URL must start with https:// (http:// only for 127.0.0.0/8, ::1 or localhost)");
  // A name that only begins with a loopback address is still a remote host, so it gets the
  // https-only refusal.
  EXPECT_EQ(text("http://127.0.0.1.evil.com"),
            "connect: server URL must start with https:// (http:// only for 127.0.0.0/8, ::1 or localhost)");
  // For a URL with no scheme, only the "connect: " prefix of the error is pinned, not the full
  // text.
  auto bare = text("api.example.com");
  EXPECT_EQ(bare.rfind("connect: ", 0), 0u);
  EXPECT_NE(bare, "accepted");
}

}  // namespace
}  // namespace orvex::client::session
