// The executor's branches for process.start and process.stop.
#pragma once

#include "executor.hpp"

namespace orvex::runtime {

Result<Json> run_process_start(const PreparedCommand& command);
Result<Json> run_process_stop(const PreparedCommand& command);

}  // namespace orvex::runtime
