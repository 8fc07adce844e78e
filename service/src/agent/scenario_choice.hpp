// The scenario a run follows: named by its message (scenario_name.hpp gives
// the rule), looked up first as "<name>.json" in the scenarios folder, then
// among the built-ins; the default when the message names none.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "agent_ports.hpp"
#include "scenario.hpp"

namespace orvex::service {

struct ChosenScenario {
  std::string name;
  Scenario scenario;
};

// Why a run has no scenario: the run ends "failed" with these.
struct ScenarioRefusal {
  std::string stop_reason;  // "unknown_scenario" or "invalid_scenario"
  std::string summary;
};

std::expected<ChosenScenario, ScenarioRefusal> choose_scenario(const RunStart& run,
                                                               const std::optional<std::filesystem::path>& folder);

}  // namespace orvex::service
