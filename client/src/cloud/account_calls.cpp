/*
 * Wraps the service's account endpoints. Each call builds a ServiceRequest, sends it through
 * exchange or fetch_body with the caller's limits, turns the statuses it knows into ServiceError
 * values, and decodes a successful body with a reader. Transport failures pass through unchanged,
 * and decoding failures become bad_response errors through decoded. The calls share no state.
 */
#include "cloud/account_calls.hpp"

#include "cloud/status_text.hpp"

namespace orvex::client::cloud {
namespace {

// The JSON body that login and register_user both send: an object holding email and password.
protocol::Json credentials_body(const std::string& email, const std::string& password) {
  return {{"email", email}, {"password", password}};
}

// Turns a reader's string error into a BadResponse ServiceError, so every call returns one error
// type. A decoded record is moved out to the caller.
template <typename Record>
std::expected<Record, ServiceError> decoded(std::expected<Record, std::string> record) {
  if (!record) return std::unexpected(bad_response(record.error()));
  return std::move(*record);
}

}  // namespace

std::expected<std::string, ServiceError> login(const std::string& base_url, const std::string& email,
                                               const std::string& password, const ServiceLimits& limits) {
  ServiceRequest call{HttpMethod::Post, base_url, "/v1/auth/login", std::nullopt, credentials_body(email, password)};
  auto answer = exchange(call, limits);
  if (!answer) return std::unexpected(answer.error());
  // 401 is checked before the generic success test, so a wrong password comes back as the fixed
  // text "invalid credentials" rather than a status error. AccountService matches on that text.
  if (answer->status == 401) return std::unexpected(bad_response("invalid credentials"));
  if (!is_success(answer->status)) {
    return std::unexpected(status_error("login status {}", answer->status, StatusForm::NumberAndReason));
  }
  return decoded(read_login_token(answer->body));
}

std::expected<MeBody, ServiceError> fetch_me(const std::string& base_url, const std::string& token,
                                             const ServiceLimits& limits) {
  // fetch_body checks the status itself and formats a failure with "me status {}", so only
  // decoding is left here.
  auto body = fetch_body({HttpMethod::Get, base_url, "/v1/auth/me", token}, "me status {}",
                         StatusForm::NumberAndReason, limits);
  if (!body) return std::unexpected(body.error());
  return decoded(read_me(*body));
}

std::expected<void, ServiceError> register_user(const std::string& base_url, const std::string& email,
                                                const std::string& password, const ServiceLimits& limits) {
  ServiceRequest call{HttpMethod::Post, base_url, "/v1/auth/register", std::nullopt, credentials_body(email, password)};
  // Asks for the error body on every status, so register_refusal_text can tell a closed
  // registration from other refusals.
  call.read_error_body = [](int) { return true; };
  auto answer = exchange(call, limits);
  if (!answer) return std::unexpected(answer.error());
  if (is_success(answer->status)) return {};
  return std::unexpected(bad_response(register_refusal_text(answer->status, answer->body)));
}

std::expected<ConfirmEmailBody, ServiceError> confirm_email(const std::string& base_url, const std::string& token,
                                                            const std::string& code, const ServiceLimits& limits) {
  ServiceRequest call{HttpMethod::Post, base_url, "/v1/auth/email/confirm", token, protocol::Json{{"code", code}}};
  auto answer = exchange(call, limits);
  if (!answer) return std::unexpected(answer.error());
  // 400 means the service rejected the code. The account flow matches the fixed text
  // "email_code_invalid".
  if (answer->status == 400) return std::unexpected(bad_response("email_code_invalid"));
  if (!is_success(answer->status)) {
    return std::unexpected(status_error("confirm-email status {}", answer->status, StatusForm::Number));
  }
  return decoded(read_confirm_email(answer->body));
}

}  // namespace orvex::client::cloud
