// POST "/v1/auth/email/request-code": asks the service to mail a fresh code.
#pragma once

#include <expected>
#include <string>

#include "cloud/service_call.hpp"

namespace orvex::client::cloud {

// BadResponse texts: "email_resend_cooldown" (429), "email_send_failed" or
// "email_verification_unavailable" (503, by its body), "request-code status N".
std::expected<EmailCodeBody, ServiceError> request_email_code(const std::string& base_url,
                                                              const std::string& session_token,
                                                              const ServiceLimits& limits = {});

}  // namespace orvex::client::cloud
