// Building HTTP replies: JSON bodies and short JSON errors.
#pragma once

#include <nlohmann/json.hpp>

#include "api/api_error.hpp"
#include "http/message.hpp"
#include "state/service_state.hpp"

namespace orvex::service {

HttpReply json_reply(int status, const nlohmann::json& body);
HttpReply error_reply(const ApiError& error);
HttpReply error_reply(int status, std::string code);
// `success` with the record, or the error.
HttpReply reply_from(const Reply& result, int success = 200);

}  // namespace orvex::service
