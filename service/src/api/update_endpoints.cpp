// The update feed and its package files, served from an optional folder:
// <dir>/latest.json and <dir>/files/<name>.
#include "api/endpoints.hpp"
#include "api/reply.hpp"
#include "state/atomic_file.hpp"

namespace orvex::service {

namespace {

// Allows only ASCII letters, digits, '.', '-', '_' and '+', with no leading dot. A name with '/'
// or one like ".." therefore cannot reach outside the files folder, while "pkg-1.2+x.tar" passes.
bool plain_file_name(const std::string& name) {
  if (name.empty() || name.front() == '.') return false;
  for (char c : name) {
    bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                   c == '-' || c == '_' || c == '+';
    if (!allowed) return false;
  }
  return true;
}

HttpReply serve_file(const std::filesystem::path& path, const char* content_type) {
  auto content = read_whole_file(path);
  // A failed read and an absent content both answer 404.
  if (!content || !*content) return error_reply(404, "not found");
  HttpReply reply;
  reply.headers.emplace_back("Content-Type", content_type);
  reply.body = std::move(**content);
  return reply;
}

}  // namespace

HttpReply update_feed(const EndpointCall& call) {
  // Without an updates folder both update endpoints answer 404.
  if (!call.updates_dir) return error_reply(404, "not found");
  return serve_file(*call.updates_dir / "latest.json", "application/json");
}

HttpReply update_file(const EndpointCall& call) {
  if (!call.updates_dir || !plain_file_name(call.id)) return error_reply(404, "not found");
  return serve_file(*call.updates_dir / "files" / call.id, "application/octet-stream");
}

}  // namespace orvex::service
