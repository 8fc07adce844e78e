// The account endpoints of the service, each classified by its own rules.
#pragma once

#include <expected>
#include <string>

#include "cloud/reply_bodies.hpp"
#include "cloud/service_call.hpp"

namespace orvex::client::cloud {

// POST /v1/auth/login: the access token. 401: BadResponse "invalid credentials".
std::expected<std::string, ServiceError> login(const std::string& base_url, const std::string& email,
                                               const std::string& password, const ServiceLimits& limits);

// GET /v1/auth/me with the user's token.
std::expected<MeBody, ServiceError> fetch_me(const std::string& base_url, const std::string& token,
                                             const ServiceLimits& limits);

// POST /v1/auth/register; success carries nothing. BadResponse "email already
// registered" (409), "registration closed" (403 saying so) or
// "register status N: <first 200 characters of the body>".
std::expected<void, ServiceError> register_user(const std::string& base_url, const std::string& email,
                                                const std::string& password, const ServiceLimits& limits);

// POST /v1/auth/email/confirm. 400: BadResponse "email_code_invalid".
std::expected<ConfirmEmailBody, ServiceError> confirm_email(const std::string& base_url, const std::string& token,
                                                            const std::string& code, const ServiceLimits& limits);

}  // namespace orvex::client::cloud
