/*
 * Requests a fresh e-mail verification code for the signed-in session and maps the service's
 * refusals to fixed error texts before parsing the reply record.
 */
#include "cloud/email_code.hpp"

#include "cloud/reply_bodies.hpp"
#include "cloud/status_text.hpp"

namespace orvex::client::cloud {

std::expected<EmailCodeBody, ServiceError> request_email_code(const std::string& base_url,
                                                              const std::string& session_token,
                                                              const ServiceLimits& limits) {
  ServiceRequest request{HttpMethod::Post, base_url, "/v1/auth/email/request-code", session_token,
                         protocol::Json::object()};
  // Only a 503 body is read, since it alone decides between the two unavailability texts; a 429
  // needs no body.
  request.read_error_body = [](int status) { return status == 503; };
  auto answer = exchange(request, limits);
  if (!answer) return std::unexpected(answer.error());
  if (answer->status == 429) return std::unexpected(bad_response("email_resend_cooldown"));
  if (answer->status == 503) {
    const bool send_failed = answer->body.find("email_send_failed") != std::string::npos;
    return std::unexpected(bad_response(send_failed ? "email_send_failed" : "email_verification_unavailable"));
  }
  // Any other non-success, for example a 400, becomes "request-code status 400".
  if (!is_success(answer->status)) {
    return std::unexpected(status_error("request-code status {}", answer->status, StatusForm::Number));
  }
  auto code = read_email_code(answer->body);
  // A success reply that does not parse is also a bad response, carrying the parser's own text.
  if (!code) return std::unexpected(bad_response(code.error()));
  return *code;
}

}  // namespace orvex::client::cloud
