// The client's side of the runtime's permission prompts: a prompt that is
// exactly the next operation of a batch the user approved is answered at
// once; any other becomes the open prompt and goes out on the broadcast.
#pragma once

#include <optional>
#include <string>

#include "protocol/json.hpp"
#include "runtime_link/child_record.hpp"
#include "runtime_link/prompt_broadcast.hpp"

namespace orvex::client::runtime_link {

// The PermissionResponse line (keys sorted, compact).
std::string permission_answer_line(const std::string& prompt_id, const std::string& command_id,
                                   const std::string& run_id, const std::string& decision);

bool is_permission_decision(const std::string& decision);

// Handles one "permission.request" event line with `child` locked by the
// caller. Returns the answer line to write when the approved batch answers
// it; otherwise records the open prompt and broadcasts it (or drops the
// event: no ids, or a prompt already open).
std::optional<std::string> on_permission_request(const protocol::Json& line, ChildRecord& child,
                                                 PromptBroadcast& prompts);

}  // namespace orvex::client::runtime_link
