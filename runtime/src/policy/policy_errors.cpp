/*
 * Builds the runtime errors that policy loading returns. Each pairs an error code and a message
 * from the messages module with a JSON "reason" detail, and the decision and timeout errors add a
 * "field" detail naming the key at fault. Only a read failure carries IoError; every other error
 * here is Internal.
 */
#include "policy/policy_errors.hpp"

#include <string>

#include "messages/runtime_messages.hpp"

namespace orvex::runtime {

namespace {

// Shared by every error below, so each one carries the same "reason" detail shape and differs only
// in code, message and reason text.
protocol::RuntimeError with_reason(protocol::ErrorCode code, std::string message, std::string_view reason) {
  return protocol::with_details(protocol::runtime_error(code, std::move(message)), protocol::Json{{"reason", reason}});
}

}  // namespace

protocol::RuntimeError policy_read_failed(std::string_view error) {
  return with_reason(protocol::ErrorCode::IoError, messages::policy_not_read(error),
                     "policy_read_failed");
}

protocol::RuntimeError policy_parse_failed(std::string_view error) {
  return with_reason(protocol::ErrorCode::Internal, messages::policy_not_parsed(error),
                     "policy_parse_failed");
}

protocol::RuntimeError policy_version_unsupported(std::uint32_t version) {
  return with_reason(protocol::ErrorCode::Internal,
                     messages::policy_version_unsupported(version),
                     "policy_version_unsupported");
}

// The offending value appears only in the message, while "field" gives callers the key by itself.
protocol::RuntimeError invalid_policy_decision(std::string_view key, std::string_view value) {
  std::string message = messages::invalid_policy_decision(key, value);
  return protocol::with_detail(with_reason(protocol::ErrorCode::Internal, std::move(message), "invalid_policy_decision"),
                     "field", key);
}

// The field is fixed because ask_timeout_secs is the only key that can be zero.
protocol::RuntimeError zero_ask_timeout() {
  return protocol::with_detail(with_reason(protocol::ErrorCode::Internal, std::string(messages::kZeroAskTimeout),
                                 "invalid_policy_decision"),
                     "field", "ask_timeout_secs");
}

protocol::RuntimeError invalid_policy_permission(std::string_view name) {
  return with_reason(protocol::ErrorCode::Internal, messages::unknown_policy_permission(name),
                     "invalid_policy_permission");
}

}  // namespace orvex::runtime
