// The command_result frame built from the runtime's response to a command.
#pragma once

#include <string>

#include "protocol/json.hpp"

namespace orvex::client::runtime_link {

// {"command_id", "error"?, "result"?, "run_id", "success", "type":
// "command_result", "v": 1}; "error" and "result" copied when the response
// has them, "success" its boolean or false.
protocol::Json command_result_frame(const protocol::Json& response, const std::string& run_id,
                                    const std::string& command_id);

}  // namespace orvex::client::runtime_link
