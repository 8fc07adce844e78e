// The executor's branches for process.start and process.stop.
#pragma once

#include "commands/command_support/command_context.hpp"
#include "commands/process/process_params.hpp"
#include "protocol/json.hpp"

namespace orvex::runtime {

protocol::Result<protocol::Json> run_process_start(const CommandContext& context, StartParams params);
protocol::Result<protocol::Json> run_process_stop(const CommandContext& context, StopParams params);

}  // namespace orvex::runtime
