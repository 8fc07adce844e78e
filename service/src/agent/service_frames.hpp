// The frames the agent sends to a device client and the recognition of the
// client's answers. Every frame carries "v" 1 and its "type".
#pragma once

#include <functional>
#include <string>

#include "scenario.hpp"

namespace orvex::service {

// A runtime request for the command, wrapped in a "command" frame.
Json command_frame(const std::string& run_id, const std::string& command_id, const CommandStep& step);
Json risk_query_frame(const std::string& run_id, const std::string& risk_id, const RiskQueryStep& step);
Json batch_approval_request_frame(const std::string& run_id, const std::string& batch_id, Json members);
Json cancel_frame(const std::string& run_id, const std::string& command_id);
Json result_query_frame(const std::string& run_id, const std::string& command_id);

// Which answer a sent frame gets.
enum class AnswerKind {
  CommandResult,  // command_result with the command_id
  Risk,           // risk_result or risk_query_failed with the risk_id
  BatchDecision,  // batch_approval_response with the batch_id
};

// True for the client's frame answering the frame of `kind` with `id`.
bool answers(AnswerKind kind, const std::string& id, const Json& frame);

// A command_result without "success" true, a risk_query_failed, or a batch
// decision other than "approve".
bool answer_is_failure(AnswerKind kind, const Json& answer);

}  // namespace orvex::service
