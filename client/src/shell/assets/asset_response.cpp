/*
 * Answers requests on the front-end scheme from the embedded file table. serve_asset maps an empty
 * path or "/" to "/index.html" and rejects unsafe paths before any lookup. It then finds the file
 * by exact path and picks its MIME type from the extension. Every response, 200 or 404, carries
 * the same three security headers.
 */
#include "shell/assets/asset_response.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace orvex::client::shell {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 19> kMimeTypes{{
    {"html", "text/html; charset=utf-8"},
    {"htm", "text/html; charset=utf-8"},
    {"js", "text/javascript; charset=utf-8"},
    {"mjs", "text/javascript; charset=utf-8"},
    {"css", "text/css; charset=utf-8"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"ico", "image/x-icon"},
    {"xml", "application/xml"},
    {"txt", "text/plain; charset=utf-8"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"wasm", "application/wasm"},
}};

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Splits the path after its leading slash into segments and refuses any segment that is "." or
// "..". The loop runs while start <= size, so the segment after the last slash is checked too. For
// example, "/a/../b" fails on its second segment, while "/a/" passes with an empty last segment.
bool safe_path(std::string_view path) {
  if (path.empty() || path.front() != '/') return false;
  // The three-byte view includes the NUL; a view built from the plain literal would stop before
  // it.
  if (path.find_first_of(std::string_view("\\%\0", 3)) != std::string_view::npos) return false;
  std::size_t start = 1;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view segment = path.substr(start, end - start);
    if (segment == ".." || segment == ".") return false;
    start = end + 1;
  }
  return true;
}

// Linear scan with an exact, case-sensitive comparison; the returned pointer points into `files`.
const EmbeddedFile* find_file(std::span<const EmbeddedFile> files, std::string_view path) {
  for (const auto& file : files) {
    if (file.path == path) return &file;
  }
  return nullptr;
}

}  // namespace

std::string mime_type_for(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  // Only the last segment is searched for a dot, so "/v1.2/readme" has no extension and falls back
  // to application/octet-stream. "/app.JS" gives "js" and so text/javascript.
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    const std::string extension = lower(name.substr(dot + 1));
    for (const auto& [known, type] : kMimeTypes) {
      if (extension == known) return std::string(type);
    }
  }
  return "application/octet-stream";
}

AssetResponse serve_asset(std::span<const EmbeddedFile> files, std::string_view uri_path) {
  const std::string_view path = uri_path == "/" || uri_path.empty() ? std::string_view("/index.html") : uri_path;
  AssetResponse response;
  response.headers = {{"Content-Security-Policy", std::string(kContentSecurityPolicy)},
                      {"X-Content-Type-Options", "nosniff"},
                      {"Cache-Control", "no-store"}};
  const EmbeddedFile* file = safe_path(path) ? find_file(files, path) : nullptr;
  if (file == nullptr) {
    response.status = 404;
    response.mime_type = "text/plain; charset=utf-8";
    response.body = "not found";
    return response;
  }
  response.mime_type = mime_type_for(path);
  // A view into the embedded table, as is the static "not found" literal, so no bytes are copied.
  response.body = file->bytes;
  return response;
}

}  // namespace orvex::client::shell
