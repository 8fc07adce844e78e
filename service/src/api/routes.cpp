/*
 * Holds the fixed table of routes and matches a method and path against it. Paths and patterns are
 * split into segments and compared one segment at a time, and a "{id}" segment captures any
 * non-empty value. Literal patterns are tried before patterns with "{id}". A path that fits only
 * under other methods gives MethodNotAllowed with those methods listed, and a path that fits
 * nothing gives NoSuchPath.
 */
#include "api/routes.hpp"

#include <array>
#include <vector>

namespace orvex::service {

namespace {

constexpr std::array<Route, 17> kRoutes{{
    {"GET", "/health", Endpoint::kHealth, false},
    {"POST", "/v1/auth/login", Endpoint::kLogin, false},
    {"GET", "/v1/auth/me", Endpoint::kMe, true},
    {"POST", "/v1/auth/register", Endpoint::kRegister, false},
    {"POST", "/v1/auth/email/request-code", Endpoint::kRequestEmailCode, true},
    {"POST", "/v1/auth/email/confirm", Endpoint::kConfirmEmailCode, true},
    {"GET", "/v1/clients/{id}", Endpoint::kGetClient, true},
    {"POST", "/v1/clients", Endpoint::kCreateClient, true},
    {"POST", "/v1/workspaces", Endpoint::kCreateWorkspace, true},
    {"POST", "/v1/workspaces/{id}/conversation/clear", Endpoint::kClearConversation, true},
    {"POST", "/v1/agent/runs", Endpoint::kCreateRun, true},
    {"GET", "/v1/agent/runs/{id}", Endpoint::kGetRun, true},
    {"POST", "/v1/agent/runs/{id}/cancel", Endpoint::kCancelRun, true},
    {"POST", "/v1/model-data/candidates/from-run", Endpoint::kCreateCandidate, true},
    {"GET", "/updates/latest.json", Endpoint::kUpdateFeed, false},
    {"GET", "/updates/files/{id}", Endpoint::kUpdateFile, false},
    {"GET", "/v1/clients/ws", Endpoint::kClientSocket, false},
}};

// Splits on every slash after the leading one. "/v1/clients/abc" gives v1, clients, abc; "/" gives
// one empty segment; a trailing slash adds an empty last segment.
std::vector<std::string_view> split_segments(std::string_view path) {
  std::vector<std::string_view> segments;
  std::size_t start = 1;  // paths begin with "/"
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    segments.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return segments;
}

// The "{id}" segment when `path` fits `pattern`.
bool fits(std::string_view pattern, std::string_view path, std::string& id) {
  auto wanted = split_segments(pattern);
  auto given = split_segments(path);
  // Segment counts must agree, so "/v1/clients/" (three segments) does not fit "/v1/clients"
  // (two).
  if (wanted.size() != given.size()) return false;
  std::string matched;
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    if (wanted[i] == "{id}") {
      // An empty "{id}" segment, as in "/v1/clients/", does not fit.
      if (given[i].empty()) return false;
      matched = given[i];
    } else if (wanted[i] != given[i]) {
      return false;
    }
  }
  // id is written only on a fit; literal patterns leave it empty.
  id = std::move(matched);
  return true;
}

}  // namespace

RouteResult match_route(std::string_view method, std::string_view path) {
  // A path without a leading slash fits no route.
  if (path.empty() || path.front() != '/') return NoSuchPath{};
  std::string allowed;
  // A literal route wins over a pattern with "{id}" ("/v1/clients/ws" over "/v1/clients/{id}").
  for (int literal_pass = 1; literal_pass >= 0; --literal_pass) {
    for (const Route& route : kRoutes) {
      bool literal = route.pattern.find("{id}") == std::string_view::npos;
      if (literal != (literal_pass == 1)) continue;
      std::string id;
      if (!fits(route.pattern, path, id)) continue;
      if (route.method == method) return RouteMatch{&route, std::move(id)};
      // Each method is listed once. GET /v1/clients fits only the POST route and gives
      // MethodNotAllowed "POST".
      if (allowed.find(route.method) == std::string::npos) {
        if (!allowed.empty()) allowed += ", ";
        allowed += route.method;
      }
    }
    // A literal fit under another method ends the search here, before any "{id}" pattern is tried.
    if (!allowed.empty()) return MethodNotAllowed{allowed};
  }
  return NoSuchPath{};
}

// The key joins method and pattern with a space, e.g. "GET /health".
std::string route_key(const Route& route) {
  std::string key(route.method);
  key += ' ';
  key += route.pattern;
  return key;
}

}  // namespace orvex::service
