#include "cloud/reply_bodies.hpp"

#include "cloud/reply_record.hpp"
#include "cloud/status_text.hpp"
#include "text/truncate_chars.hpp"
#include "text/unicode.hpp"

namespace orvex::client::cloud {
namespace {

constexpr std::size_t kRefusalBodyChars = 200;

// `text` with its first "{}" replaced by `part`.
std::string fill_slot(std::string text, std::string_view part) {
  if (const std::size_t slot = text.find("{}"); slot != std::string::npos) text.replace(slot, 2, part);
  return text;
}

}  // namespace

std::expected<std::string, std::string> read_login_token(std::string_view body) {
  return decode_reply(body, [](ReplyFields& fields) {
    (void)fields.text("user_id");
    return fields.text("access_token");
  });
}

std::expected<MeBody, std::string> read_me(std::string_view body) {
  return decode_reply(body, [](ReplyFields& fields) {
    MeBody me;
    me.user_id = fields.text("user_id");
    me.email = fields.text("email");
    me.email_verified = fields.flag("email_verified");
    me.email_verification_required = fields.flag("email_verification_required");
    return me;
  });
}

std::expected<ConfirmEmailBody, std::string> read_confirm_email(std::string_view body) {
  return decode_reply(body, [](ReplyFields& fields) {
    ConfirmEmailBody confirmed;
    confirmed.ok = fields.flag("ok");
    confirmed.email_verified = fields.flag("email_verified");
    return confirmed;
  });
}

std::expected<EmailCodeBody, std::string> read_email_code(std::string_view body) {
  return decode_reply(body, [](ReplyFields& fields) {
    EmailCodeBody record;
    record.ok = fields.flag("ok");
    record.ttl_seconds = fields.integer("ttl_seconds");
    record.cooldown_seconds = fields.integer("cooldown_seconds");
    record.already_verified = fields.flag("already_verified");
    return record;
  });
}

std::expected<HealthBody, std::string> read_health(std::string_view body) {
  return decode_reply(body, [](ReplyFields& fields) {
    HealthBody record;
    record.status = fields.text("status");
    record.env = fields.optional_text("env");
    record.service = fields.optional_text("service");
    return record;
  });
}

std::expected<std::string, std::string> read_client_status(std::string_view body) {
  return decode_reply(body, [](ReplyFields& fields) { return fields.text("status"); });
}

std::expected<NewClient, std::string> read_new_client(std::string_view body) {
  return decode_reply(body, [](ReplyFields& fields) {
    NewClient client;
    client.client_id = fields.text("client_id");
    client.credential = fields.text("client_credential");
    return client;
  });
}

std::expected<std::string, std::string> read_workspace_id(std::string_view body) {
  return decode_reply(body, [](ReplyFields& fields) {
    std::string workspace_id = fields.text("workspace_id");
    (void)fields.optional_text("display_name");
    (void)fields.optional_text("status");
    return workspace_id;
  });
}

std::expected<CreatedRun, std::string> read_created_run(std::string_view body) {
  return decode_reply(body, [](ReplyFields& fields) {
    std::string run_id = fields.text("run_id");
    return CreatedRun{std::move(run_id), fields.text("status")};
  });
}

std::expected<void, std::string> read_candidate_saved(std::string_view body) {
  auto read = decode_reply(body, [](ReplyFields& fields) {
    for (const char* key : {"id", "use_state", "acceptance", "usability"}) (void)fields.text(key);
    return true;
  });
  if (!read) return std::unexpected(read.error());
  return {};
}

std::string first_characters(std::string_view body, std::size_t limit) {
  return std::string(text::truncate_chars(text::utf8_lossy(body), limit));
}

std::string register_refusal_text(int status, std::string_view body) {
  if (status == 409) return "email already registered";
  const std::string cut = first_characters(body, kRefusalBodyChars);
  if (status == 403 && cut.find("registration closed") != std::string::npos) return "registration closed";
  return fill_slot(status_text("register status {}: {}", status, StatusForm::Number), cut);
}

std::string candidate_refusal_text(int status, std::string_view body) {
  return fill_slot(status_text("model-data candidate status {}: {}", status, StatusForm::NumberAndReason),
                   text::utf8_lossy(text::truncate_chars(body, kRefusalBodyChars)));
}

}  // namespace orvex::client::cloud
