// Health, accounts, sign-in and e-mail verification.
#include "api/body_reader.hpp"
#include "api/endpoints.hpp"
#include "api/reply.hpp"

namespace orvex::service {

namespace {

struct Credentials {
  std::string email;
  std::string password;
};

// The body must be a non-empty JSON object with string "email" and "password". The first missing
// or mistyped member decides the error.
std::expected<Credentials, ApiError> read_credentials(const HttpRequest& request) {
  auto body = read_object_body(request.body, false);
  if (!body) return std::unexpected(body.error());
  auto email = required_string(*body, "email");
  if (!email) return std::unexpected(email.error());
  auto password = required_string(*body, "password");
  if (!password) return std::unexpected(password.error());
  return Credentials{std::move(*email), std::move(*password)};
}

}  // namespace

// Reads no body and needs no bearer.
HttpReply health(const EndpointCall&) {
  return json_reply(200, {{"status", "ok"}, {"env", "stand-in"}, {"service", "orvex-service"}});
}

HttpReply login(const EndpointCall& call) {
  auto credentials = read_credentials(call.request);
  if (!credentials) return error_reply(credentials.error());
  // The state checks the credentials; its record is sent back with 200, or its error.
  return reply_from(call.state.login(credentials->email, credentials->password));
}

HttpReply me(const EndpointCall& call) { return reply_from(call.state.me(call.user_id)); }

HttpReply register_account(const EndpointCall& call) {
  auto credentials = read_credentials(call.request);
  if (!credentials) return error_reply(credentials.error());
  // On success the new account's record is returned with 201 rather than 200.
  return reply_from(call.state.register_user(credentials->email, credentials->password), 201);
}

HttpReply request_email_code(const EndpointCall& call) {
  // An empty body is accepted, but a non-empty body must still be a JSON object. Its contents are
  // not used.
  if (auto body = read_object_body(call.request.body, true); !body) return error_reply(body.error());
  return reply_from(call.state.request_email_code(call.user_id));
}

HttpReply confirm_email_code(const EndpointCall& call) {
  auto body = read_object_body(call.request.body, false);
  if (!body) return error_reply(body.error());
  auto code = required_string(*body, "code");
  if (!code) return error_reply(code.error());
  // The code is checked by the state for the bearer's user.
  return reply_from(call.state.confirm_email_code(call.user_id, *code));
}

}  // namespace orvex::service
