/*
 * Turns JSON bodies and ApiErrors into HttpReply values with a JSON content type. reply_from picks
 * between the two from a state Reply.
 */
#include "api/reply.hpp"

namespace orvex::service {

HttpReply json_reply(int status, const nlohmann::json& body) {
  HttpReply reply;
  reply.status = status;
  reply.headers.emplace_back("Content-Type", "application/json");
  // With the replace handler, invalid UTF-8 in a string is replaced with U+FFFD instead of making
  // dump throw.
  reply.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return reply;
}

HttpReply error_reply(const ApiError& error) {
  nlohmann::json body{{"error", error.code}};
  // An empty detail is left out of the body altogether.
  if (!error.detail.empty()) body["detail"] = error.detail;
  return json_reply(error.status, body);
}

HttpReply error_reply(int status, std::string code) { return error_reply(ApiError{status, std::move(code), ""}); }

HttpReply reply_from(const Reply& result, int success) {
  // The success status applies only when the state returned a record.
  return result ? json_reply(success, *result) : error_reply(result.error());
}

}  // namespace orvex::service
