/*
 * Adapts the free HTTP calls to the ServiceApi port, passing the limits given at construction to
 * each of them.
 */
#include "cloud/http_service_api.hpp"

#include "cloud/email_code.hpp"
#include "cloud/health_check.hpp"

namespace orvex::client::cloud {

std::expected<HealthBody, ServiceError> HttpServiceApi::health_check(const std::string& base_url) {
  return cloud::health_check(base_url, limits_);
}

std::expected<EmailCodeBody, ServiceError> HttpServiceApi::request_email_code(const std::string& base_url,
                                                                              const std::string& session_token) {
  return cloud::request_email_code(base_url, session_token, limits_);
}

std::expected<std::string, ServiceError> HttpServiceApi::send(const ServiceCall& call) {
  // Only the method, base URL, path and bearer token are taken from the call; its status template
  // and form shape the error text.
  ServiceRequest request{call.method, call.base_url, call.path, call.bearer_token};
  return fetch_body(request, call.status_template, call.status_form, limits_);
}

std::expected<void, ServiceError> HttpServiceApi::apply_run_answer(AppState& state, const std::string& body) {
  // An empty applier gives a bad response instead of the exception that calling an empty
  // std::function would throw.
  if (!apply_run_answer_) return std::unexpected(bad_response("no reader of run answers"));
  return apply_run_answer_(state, body);
}

}  // namespace orvex::client::cloud
