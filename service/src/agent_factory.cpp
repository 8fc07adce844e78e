#include "agent_factory.hpp"

#include "agent/scripted_agent.hpp"

namespace orvex::service {

RunDriverFactory scripted_agent_factory(std::optional<std::filesystem::path> scenarios) {
  return [scenarios](ClientLink& clients, RunBook& runs) -> std::unique_ptr<RunDriver> {
    AgentOptions options;
    options.scenarios_folder = scenarios;
    return std::make_unique<ScriptedAgent>(clients, runs, std::move(options));
  };
}

}  // namespace orvex::service
