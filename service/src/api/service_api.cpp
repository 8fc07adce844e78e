/*
 * Turns each request into a reply in a fixed order: log it, match its route (404 or 405 with an
 * Allow header), take at most one planned fault for the route key, resolve the bearer user, run
 * the endpoint, then apply any fault that changes the reply. Status and close faults answer before
 * the endpoint runs or the token is checked. They also come before the 426 for a route that has no
 * plain handler. admit_upgrade applies the same gate to WebSocket upgrades. Any path other than
 * the client socket path goes through handle, so its reply refuses the upgrade.
 */
#include "api/service_api.hpp"

#include "api/endpoints.hpp"
#include "api/reply.hpp"
#include "api/routes.hpp"

namespace orvex::service {

namespace {

using EndpointFn = HttpReply (*)(const EndpointCall&);

// kClientSocket has no plain handler and maps to nullptr, which handle answers with 426.
EndpointFn endpoint_function(Endpoint endpoint) {
  switch (endpoint) {
    case Endpoint::kHealth: return health;
    case Endpoint::kLogin: return login;
    case Endpoint::kMe: return me;
    case Endpoint::kRegister: return register_account;
    case Endpoint::kRequestEmailCode: return request_email_code;
    case Endpoint::kConfirmEmailCode: return confirm_email_code;
    case Endpoint::kGetClient: return get_client;
    case Endpoint::kCreateClient: return create_client;
    case Endpoint::kCreateWorkspace: return create_workspace;
    case Endpoint::kClearConversation: return clear_conversation;
    case Endpoint::kCreateRun: return create_run;
    case Endpoint::kGetRun: return get_run;
    case Endpoint::kCancelRun: return cancel_run;
    case Endpoint::kCreateCandidate: return create_candidate;
    case Endpoint::kUpdateFeed: return update_feed;
    case Endpoint::kUpdateFile: return update_file;
    case Endpoint::kClientSocket: break;
  }
  return nullptr;
}

HttpReply unauthorized() {
  HttpReply reply = error_reply(401, "unauthorized");
  reply.headers.emplace_back("WWW-Authenticate", "Bearer");
  return reply;
}

}  // namespace

// The scheme is matched case-insensitively, and the header must be longer than the seven
// characters of "bearer ". Spaces after the scheme are skipped. "Bearer  abc" gives "abc", while
// "Bearer a b" or a token with a trailing space or tab gives none.
std::optional<std::string> bearer_token(const HeaderList& headers) {
  auto value = find_header(headers, "authorization");
  if (!value) return std::nullopt;
  constexpr std::string_view kScheme = "bearer ";
  if (value->size() <= kScheme.size() || !equals_ignoring_ascii_case(value->substr(0, kScheme.size()), kScheme)) {
    return std::nullopt;
  }
  std::string_view token = value->substr(kScheme.size());
  auto first = token.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::nullopt;
  token.remove_prefix(first);
  if (token.find_first_of(" \t") != std::string_view::npos) return std::nullopt;
  return std::string(token);
}

ServiceApi::ServiceApi(ServiceState& state, FaultPlan& faults, RequestLog& log,
                       std::optional<std::filesystem::path> updates_dir)
    : state_(state), faults_(faults), log_(log), updates_dir_(std::move(updates_dir)) {}

// `fault` is set whenever the plan holds one, so the caller can still apply it after the endpoint
// runs. A reply comes back only for kStatus and kCloseWithoutAnswer. take uses up one application
// of a limited fault.
std::optional<HttpReply> ServiceApi::planned_fault(const std::string& endpoint, std::optional<Fault>& fault) {
  fault = faults_.take(endpoint);
  if (!fault) return std::nullopt;
  if (fault->kind == Fault::Kind::kStatus) {
    HttpReply reply;
    reply.status = fault->status;
    reply.headers.emplace_back("Content-Type", "application/json");
    reply.body = fault->body;
    return reply;
  }
  if (fault->kind == Fault::Kind::kCloseWithoutAnswer) {
    HttpReply reply;
    reply.delivery = Delivery::kCloseWithoutAnswer;
    return reply;
  }
  return std::nullopt;
}

HttpReply ServiceApi::handle(const HttpRequest& request) {
  log_.record(request);
  RouteResult result = match_route(request.method, request.path());
  if (std::holds_alternative<NoSuchPath>(result)) return error_reply(404, "not found");
  if (auto* refused = std::get_if<MethodNotAllowed>(&result)) {
    HttpReply reply = error_reply(405, "method not allowed");
    reply.headers.emplace_back("Allow", refused->allowed);
    return reply;
  }
  const RouteMatch& match = std::get<RouteMatch>(result);
  std::optional<Fault> fault;
  // The fault is taken before authentication, so a status fault answers even a request without a
  // valid token, and it counts as one use.
  if (auto early = planned_fault(route_key(*match.route), fault)) return *early;
  EndpointFn function = endpoint_function(match.route->endpoint);
  if (!function) return error_reply(426, "websocket upgrade required");
  std::string user_id;
  if (match.route->needs_bearer) {
    auto token = bearer_token(request.headers);
    // A missing, malformed or unknown token all lead to the same 401 with WWW-Authenticate:
    // Bearer.
    auto user = token ? state_.user_for_token(*token) : std::nullopt;
    if (!user) return unauthorized();
    user_id = std::move(*user);
  }
  // driver_ is read atomically because set_driver may run on another thread. It may be null, and
  // the endpoints check for that.
  HttpReply reply = function(EndpointCall{request, state_, user_id, match.id, driver_.load(), updates_dir_});
  if (fault) apply_reply_fault(*fault, reply);
  return reply;
}

std::optional<HttpReply> ServiceApi::admit_upgrade(const HttpRequest& request) {
  if (request.path() != kClientSocketPath) return handle(request);
  log_.record(request);
  std::optional<Fault> fault;
  // A non-GET on the socket path gets 405 without an Allow header. It is logged first, but no
  // fault is taken for it.
  if (request.method != "GET") return error_reply(405, "method not allowed");
  // Only status and close faults refuse the upgrade. Any other planned kind yields none, so the
  // upgrade proceeds.
  return planned_fault("GET " + std::string(kClientSocketPath), fault);
}

}  // namespace orvex::service
