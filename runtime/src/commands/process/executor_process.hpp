// The executor's branches for process.start and process.stop.
#pragma once

#include "pipeline/executor.hpp"

namespace orvex::runtime {

protocol::Result<protocol::Json> run_process_start(const PreparedCommand& command);
protocol::Result<protocol::Json> run_process_stop(const PreparedCommand& command);

}  // namespace orvex::runtime
