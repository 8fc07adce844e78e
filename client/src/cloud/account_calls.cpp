#include "cloud/account_calls.hpp"

#include "cloud/reply_record.hpp"
#include "cloud/status_text.hpp"
#include "text/unicode.hpp"

namespace orvex::client::cloud {
namespace {

protocol::Json credentials_body(const std::string& email, const std::string& password) {
  return {{"email", email}, {"password", password}};
}

// The body as text cut to its first `limit` characters; ill-formed bytes
// read as U+FFFD, as a text reader would give them.
std::string first_characters(std::string_view body, std::size_t limit) {
  const std::string text = text::utf8_lossy(body);
  std::size_t at = 0;
  for (std::size_t taken = 0; taken < limit && at < text.size(); ++taken) {
    at += std::max<std::size_t>(1, text::utf8_sequence_length(text, at));
  }
  return text.substr(0, at);
}

template <typename Record, typename Read>
std::expected<Record, ServiceError> decoded(const std::string& body, Read read) {
  auto record = decode_reply(body, read);
  if (!record) return std::unexpected(bad_response(record.error()));
  return std::move(*record);
}

}  // namespace

std::expected<std::string, ServiceError> login(const std::string& base_url, const std::string& email,
                                               const std::string& password, const ServiceLimits& limits) {
  ServiceRequest call{HttpMethod::Post, base_url, "/v1/auth/login", std::nullopt, credentials_body(email, password)};
  auto answer = exchange(call, limits);
  if (!answer) return std::unexpected(answer.error());
  if (answer->status == 401) return std::unexpected(bad_response("invalid credentials"));
  if (!is_success(answer->status)) {
    return std::unexpected(status_error("login status {}", answer->status, StatusForm::NumberAndReason));
  }
  return decoded<std::string>(answer->body, [](ReplyFields& fields) {
    (void)fields.text("user_id");
    return fields.text("access_token");
  });
}

std::expected<MeBody, ServiceError> fetch_me(const std::string& base_url, const std::string& token,
                                             const ServiceLimits& limits) {
  auto body = fetch_body({HttpMethod::Get, base_url, "/v1/auth/me", token}, "me status {}",
                         StatusForm::NumberAndReason, limits);
  if (!body) return std::unexpected(body.error());
  return decoded<MeBody>(*body, [](ReplyFields& fields) {
    MeBody me;
    me.user_id = fields.text("user_id");
    me.email = fields.text("email");
    me.email_verified = fields.flag("email_verified");
    me.email_verification_required = fields.flag("email_verification_required");
    return me;
  });
}

std::expected<void, ServiceError> register_user(const std::string& base_url, const std::string& email,
                                                const std::string& password, const ServiceLimits& limits) {
  ServiceRequest call{HttpMethod::Post, base_url, "/v1/auth/register", std::nullopt, credentials_body(email, password)};
  call.read_error_body = [](int) { return true; };
  auto answer = exchange(call, limits);
  if (!answer) return std::unexpected(answer.error());
  if (is_success(answer->status)) return {};
  const auto cut = first_characters(answer->body, 200);
  if (answer->status == 409) return std::unexpected(bad_response("email already registered"));
  if (answer->status == 403 && cut.find("registration closed") != std::string::npos) {
    return std::unexpected(bad_response("registration closed"));
  }
  auto text = status_text("register status {}: {}", answer->status, StatusForm::Number);
  text.replace(text.rfind("{}"), 2, cut);
  return std::unexpected(bad_response(std::move(text)));
}

std::expected<ConfirmEmailBody, ServiceError> confirm_email(const std::string& base_url, const std::string& token,
                                                            const std::string& code, const ServiceLimits& limits) {
  ServiceRequest call{HttpMethod::Post, base_url, "/v1/auth/email/confirm", token, protocol::Json{{"code", code}}};
  auto answer = exchange(call, limits);
  if (!answer) return std::unexpected(answer.error());
  if (answer->status == 400) return std::unexpected(bad_response("email_code_invalid"));
  if (!is_success(answer->status)) {
    return std::unexpected(status_error("confirm-email status {}", answer->status, StatusForm::Number));
  }
  return decoded<ConfirmEmailBody>(answer->body, [](ReplyFields& fields) {
    ConfirmEmailBody confirmed;
    confirmed.ok = fields.flag("ok");
    confirmed.email_verified = fields.flag("email_verified");
    return confirmed;
  });
}

}  // namespace orvex::client::cloud
