// The parameter reader of each command kind, run for its verdict only.
#pragma once

#include <optional>
#include <string>

#include "protocol/command_types.hpp"
#include "protocol/json.hpp"
#include "protocol/runtime_error.hpp"

namespace orvex::runtime {

// Runs the parameter reader of `kind` over `params`; first parameter error.
// An absent params is to be passed as an empty object. The limit ranges of
// code.search are not checked here.
protocol::Status check_command_params(protocol::CommandKind kind, const protocol::Json& params);

// For terminal.run and process.start: the `command` parameter as read by that
// reader; nullopt otherwise or when the reader fails.
std::optional<std::string> command_text_param(protocol::CommandKind kind, const protocol::Json& params);

}  // namespace orvex::runtime
