// The records of the service's answers as the client reads them, and the
// texts it makes of refusal bodies. Pure functions of the body text, so the
// calls that fetch them stay short and every reader can be tried on its own.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "ports/service_api.hpp"

namespace orvex::client::cloud {

struct MeBody {
  std::string user_id;
  std::string email;
  bool email_verified = false;
  bool email_verification_required = false;
};

struct ConfirmEmailBody {
  bool ok = false;
  bool email_verified = false;
};

struct NewClient {
  std::string client_id;
  std::string credential;
};

struct CreatedRun {
  std::string run_id;
  std::string status;
};

// Each answers the record, or the reader's text for a bad response.
std::expected<std::string, std::string> read_login_token(std::string_view body);  // "access_token"
std::expected<MeBody, std::string> read_me(std::string_view body);
std::expected<ConfirmEmailBody, std::string> read_confirm_email(std::string_view body);
std::expected<EmailCodeBody, std::string> read_email_code(std::string_view body);
std::expected<HealthBody, std::string> read_health(std::string_view body);
std::expected<std::string, std::string> read_client_status(std::string_view body);  // "status"
std::expected<NewClient, std::string> read_new_client(std::string_view body);
std::expected<std::string, std::string> read_workspace_id(std::string_view body);
std::expected<CreatedRun, std::string> read_created_run(std::string_view body);
std::expected<void, std::string> read_candidate_saved(std::string_view body);

// The body as text cut to its first `limit` characters; ill-formed bytes read
// as U+FFFD, as a text reader would give them.
std::string first_characters(std::string_view body, std::size_t limit);

// The bad-response text of a registration refused with `status`: "email
// already registered" (409), "registration closed" (403 saying so), else
// "register status N: <first 200 characters of the body>".
std::string register_refusal_text(int status, std::string_view body);

// "model-data candidate status N Reason: <the body's first 200 characters,
// an ill-formed byte counting as one, then ill-formed sequences as U+FFFD>".
std::string candidate_refusal_text(int status, std::string_view body);

}  // namespace orvex::client::cloud
