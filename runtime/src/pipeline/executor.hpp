// The command executor: runs one prepared command against its limits and its
// cancellation and yields the result value or the error.
#pragma once

#include <memory>

#include "commands/command_support/command_context.hpp"
#include "kit/cancel_token.hpp"
#include "pipeline/command_cache.hpp"
#include "pipeline/command_params.hpp"
#include "pipeline/dispatcher.hpp"
#include "protocol/command_types.hpp"
#include "protocol/protocol.hpp"

namespace orvex::runtime {

struct PreparedCommand {
  const Dispatcher& dispatcher;
  const protocol::Request& request;
  const protocol::CommandTypeInfo& info;
  CommandParams& params;  // taken over by the execution
  const RequestPaths& paths;
  const CommandLimits& limits;
  const CancelToken& token;
  const std::shared_ptr<CurrentRequestId>& request_id;
};

// The executor of the command's row, with the command's context.
protocol::Result<protocol::Json> execute_command(const PreparedCommand& command);

}  // namespace orvex::runtime
