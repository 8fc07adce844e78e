#include "agent_factory.hpp"

#include "agent/scripted_agent.hpp"

namespace orvex::service {

namespace {

// The agent's options name their scenarios folder; fill it in whichever
// form they take (an optional path or a plain path).
template <class Options>
void set_scenarios(Options& options, const std::optional<std::filesystem::path>& folder) {
  if constexpr (requires { options.scenarios_dir = folder; }) {
    options.scenarios_dir = folder;
  } else if constexpr (requires { options.scenarios = folder; }) {
    options.scenarios = folder;
  } else if constexpr (requires { options.scenarios_dir = *folder; }) {
    if (folder) options.scenarios_dir = *folder;
  } else if constexpr (requires { options.scenarios = *folder; }) {
    if (folder) options.scenarios = *folder;
  } else {
    static_assert(sizeof(Options) == 0, "AgentOptions: name its scenarios folder member here");
  }
}

}  // namespace

RunDriverFactory scripted_agent_factory(std::optional<std::filesystem::path> scenarios) {
  return [scenarios](ClientLink& clients, RunBook& runs) -> std::unique_ptr<RunDriver> {
    AgentOptions options;
    set_scenarios(options, scenarios);
    return std::make_unique<ScriptedAgent>(clients, runs, std::move(options));
  };
}

}  // namespace orvex::service
