// The executor's branch for terminal.run.
#pragma once

#include "pipeline/executor.hpp"

namespace orvex::runtime {

protocol::Result<protocol::Json> run_terminal(const PreparedCommand& command);

}  // namespace orvex::runtime
