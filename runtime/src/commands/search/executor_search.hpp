// The executor's branch for code.search.
#pragma once

#include "commands/command_support/command_context.hpp"
#include "commands/search/search_params.hpp"
#include "protocol/json.hpp"

namespace orvex::runtime {

protocol::Result<protocol::Json> run_code_search(const CommandContext& context, SearchParams params);

}  // namespace orvex::runtime
