// The endpoints of the HTTP API and the matching of a request's method and
// path against them.
#pragma once

#include <string>
#include <string_view>
#include <variant>

namespace orvex::service {

enum class Endpoint {
  kHealth,
  kLogin,
  kMe,
  kRegister,
  kRequestEmailCode,
  kConfirmEmailCode,
  kGetClient,
  kCreateClient,
  kCreateWorkspace,
  kClearConversation,
  kCreateRun,
  kGetRun,
  kCancelRun,
  kCreateCandidate,
  kUpdateFeed,
  kUpdateFile,
  kClientSocket,
};

struct Route {
  std::string_view method;
  std::string_view pattern;  // "/v1/agent/runs/{id}": "{id}" matches one non-empty segment
  Endpoint endpoint;
  bool needs_bearer;
};

struct RouteMatch {
  const Route* route = nullptr;
  std::string id;  // the segment that "{id}" matched, verbatim; empty without one
};

struct NoSuchPath {};
struct MethodNotAllowed {
  std::string allowed;  // "GET, POST"
};

using RouteResult = std::variant<RouteMatch, NoSuchPath, MethodNotAllowed>;

RouteResult match_route(std::string_view method, std::string_view path);

// "POST /v1/agent/runs/{id}/cancel": how faults and logs name an endpoint.
std::string route_key(const Route& route);

}  // namespace orvex::service
