#include "agent_factory.hpp"

#include "agent/scripted_agent.hpp"

namespace orvex::service {

// options is copied into the returned callable, and each call builds a new ScriptedAgent bound to
// the given link and book.
RunDriverFactory scripted_agent_factory(AgentOptions options) {
  return [options](ClientLink& clients, RunBook& runs) -> std::unique_ptr<RunDriver> {
    return std::make_unique<ScriptedAgent>(clients, runs, options);
  };
}

}  // namespace orvex::service
