/*
 * Performs requests to the service. http_request checks the base URL and builds the URL. It adds
 * the bearer header and the JSON body, and decides which statuses have their body read. exchange
 * performs the request and sorts failures into unreachable and bad response. fetch_body turns a
 * non-success status into text built from the caller's template.
 */
#include "cloud/service_call.hpp"

#include "cloud/service_url.hpp"
#include "cloud/status_text.hpp"
#include "config/server_url.hpp"
#include "protocol/compact_json.hpp"

namespace orvex::client::cloud {
namespace {

ServiceError unreachable(std::string why) { return {ServiceError::Kind::Unreachable, std::move(why)}; }

std::expected<platform::HttpRequest, ServiceError> http_request(const ServiceRequest& request) {
  // A refused base URL is reported as unreachable, and no request is sent.
  if (auto allowed = check_server_url(request.base_url); !allowed) return std::unexpected(unreachable(allowed.error()));
  platform::HttpRequest http;
  http.method = request.method == HttpMethod::Get ? "GET" : "POST";
  http.url = service_url(request.base_url, request.path);
  if (request.bearer_token) {
    // The token is checked as a header value before it is placed after "Bearer ".
    if (!platform::valid_header_value(*request.bearer_token)) {
      return std::unexpected(unreachable("the bearer token is not a valid header value"));
    }
    http.headers.push_back({"authorization", "Bearer " + *request.bearer_token});
  }
  if (request.body) {
    std::string text;
    // The body is written compactly; text that is not UTF-8 stops the request before sending.
    if (!protocol::append_compact_json(text, *request.body)) {
      return std::unexpected(unreachable("the request body holds text that is not UTF-8"));
    }
    http.headers.push_back({"content-type", "application/json"});
    http.body = std::move(text);
  }
  // Success bodies are always read; other statuses are read only when the request's
  // read_error_body says so. The lambda keeps its own copy of that callback.
  http.read_body_for = [read_error_body = request.read_error_body](int status) {
    return is_success(status) || (read_error_body && read_error_body(status));
  };
  return http;
}

}  // namespace

std::expected<ServiceAnswer, ServiceError> exchange(const ServiceRequest& request, const ServiceLimits& limits) {
  auto http = http_request(request);
  if (!http) return std::unexpected(http.error());
  auto answer = platform::http_perform(*http, limits);
  // A transport failure is reported as unreachable with the platform's text.
  if (!answer) return std::unexpected(unreachable(answer.error().text));
  if (is_success(answer->status)) {
    // On success a body that could not be read is a bad response; for other statuses an unread
    // body becomes an empty string.
    if (!answer->body) return std::unexpected(bad_response(answer->body.error()));
    return ServiceAnswer{answer->status, std::move(*answer->body)};
  }
  return ServiceAnswer{answer->status, answer->body ? std::move(*answer->body) : std::string()};
}

std::expected<std::string, ServiceError> fetch_body(const ServiceRequest& request, std::string_view status_template,
                                                    StatusForm form, const ServiceLimits& limits) {
  auto answer = exchange(request, limits);
  if (!answer) return std::unexpected(answer.error());
  // Non-success statuses become status text from `status_template` in the given form; the body is
  // not part of that text.
  if (!is_success(answer->status)) return std::unexpected(status_error(status_template, answer->status, form));
  return std::move(answer->body);
}

}  // namespace orvex::client::cloud
