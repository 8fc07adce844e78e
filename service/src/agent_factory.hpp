// The run driver of the program: the scripted agent, with its scenarios
// folder and waits taken from `options`.
#pragma once

#include "agent/agent_options.hpp"
#include "service.hpp"

namespace orvex::service {

RunDriverFactory scripted_agent_factory(AgentOptions options);

}  // namespace orvex::service
