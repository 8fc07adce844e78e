/*
 * Tests serve_asset, which looks up a request path in a fixed table of embedded files, and
 * mime_type_for, which picks a content type from a path's extension. Only an exact table path, or
 * "/" for the index page, is served. Every response, found or not, carries the security headers.
 */
#include "shell/assets/asset_response.hpp"

#include <gtest/gtest.h>

#include <array>

namespace orvex::client::shell {
namespace {

using namespace std::string_view_literals;

// The two favicon paths are separate entries with identical bytes, because each path is looked up
// exactly as given.
const std::array<EmbeddedFile, 4> kFiles{{
    {"/index.html", "<html>"},
    {"/assets/app.js", "export {}"},
    {"/favicon.ico", "ICO"},
    {"/icons/favicon.ico", "ICO"},
}};

// Returns the first header named exactly `name`, or an empty string when there is none.
std::string header(const AssetResponse& response, std::string_view name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name) return value;
  }
  return {};
}

TEST(AssetResponse, ServesFilesByPathWithTypeAndPolicy) {
  auto index = serve_asset(kFiles, "/");
  EXPECT_EQ(index.status, 200);
  EXPECT_EQ(index.body, "<html>");
  EXPECT_EQ(index.mime_type, "text/html; charset=utf-8");
  EXPECT_EQ(serve_asset(kFiles, "/index.html").body, "<html>");
  auto script = serve_asset(kFiles, "/assets/app.js");
  EXPECT_EQ(script.mime_type, "text/javascript; charset=utf-8");
  EXPECT_EQ(serve_asset(kFiles, "/favicon.ico").body, serve_asset(kFiles, "/icons/favicon.ico").body);
  const std::string policy = header(script, "Content-Security-Policy");
  EXPECT_TRUE(policy.starts_with("default-src 'self'")) << policy;
  EXPECT_NE(policy.find("object-src 'none'"), std::string::npos);
  // The policy must not contain "http" anywhere, so no remote origin can appear among the allowed
  // sources.
  EXPECT_EQ(policy.find("http"), std::string::npos) << "no remote source may be allowed";
  EXPECT_EQ(header(script, "X-Content-Type-Options"), "nosniff");
}

TEST(AssetResponse, RefusesEverythingElseWithNotFound) {
  // Paths are neither normalised nor decoded: dot segments, encoded dots, backslashes, a missing
  // or doubled leading slash, a trailing slash, an embedded NUL and a different case all miss the
  // table.
  for (std::string_view path : {"/missing.js"sv, "/assets/../index.html"sv, "/./index.html"sv, "/assets/%2e%2e/index.html"sv,
                                "/assets\\app.js"sv, "index.html"sv, "//index.html"sv, "/index.html/"sv,
                                std::string_view("/index.html\0x", 13), "/ASSETS/app.js"sv}) {
    auto response = serve_asset(kFiles, path);
    EXPECT_EQ(response.status, 404) << path;
    EXPECT_NE(response.body, "<html>") << path;
    // Even a 404 must carry the content security policy.
    EXPECT_FALSE(header(response, "Content-Security-Policy").empty()) << path;
  }
}

TEST(AssetResponse, MimeTypeByExtension) {
  // Extensions match in any case, and only the last path segment counts. Unknown extensions fall
  // back to octet-stream, while a name that is only an extension, like "/.json", still maps.
  const std::array<std::pair<std::string_view, std::string_view>, 9> cases{{
      {"/a/b.CSS", "text/css; charset=utf-8"},
      {"/x.svg", "image/svg+xml"},
      {"/x.png", "image/png"},
      {"/browserconfig.xml", "application/xml"},
      {"/m.mjs", "text/javascript; charset=utf-8"},
      {"/noext", "application/octet-stream"},
      {"/dir.js/noext", "application/octet-stream"},
      {"/x.exe", "application/octet-stream"},
      {"/.json", "application/json"},
  }};
  for (const auto& [path, type] : cases) EXPECT_EQ(mime_type_for(path), type) << path;
}

}  // namespace
}  // namespace orvex::client::shell
