// The executor's branch for terminal.run.
#pragma once

#include "commands/command_support/command_context.hpp"
#include "commands/process/process_params.hpp"
#include "protocol/json.hpp"

namespace orvex::runtime {

protocol::Result<protocol::Json> run_terminal(const CommandContext& context, TerminalParams params);

}  // namespace orvex::runtime
