// The command executor: runs one prepared command against its limits and its
// cancellation and yields the result value or the error.
#pragma once

#include <memory>

#include "pipeline/command_cache.hpp"
#include "pipeline/command_preparation.hpp"
#include "protocol/command_types.hpp"
#include "pipeline/dispatcher.hpp"
#include "kit/cancel_token.hpp"
#include "protocol/protocol.hpp"

namespace orvex::runtime {

struct PreparedCommand {
  const Dispatcher& dispatcher;
  const protocol::Request& request;
  const protocol::CommandTypeInfo& info;
  const RequestPaths& paths;
  const CommandLimits& limits;
  const CancelToken& token;
  const std::shared_ptr<CurrentRequestId>& request_id;
};

protocol::Result<protocol::Json> execute_command(const PreparedCommand& command);

}  // namespace orvex::runtime
