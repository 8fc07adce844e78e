// The executor's branch for code.search.
#pragma once

#include "pipeline/executor.hpp"

namespace orvex::runtime {

protocol::Result<protocol::Json> run_code_search(const PreparedCommand& command);

}  // namespace orvex::runtime
