/*
 * Picks the scenario for a run from its message. An explicit "scenario:NAME" must resolve or the
 * run is refused. A bare first word is tried and dropped when nothing matches, and then the start
 * action's default is looked up. Each lookup tries the folder's file before the built-in text and
 * parses what it finds, so a file that exists but cannot be read or parsed refuses the run instead
 * of falling back to the built-in.
 */
#include "scenario_choice.hpp"

#include "builtin_scenarios.hpp"
#include "scenario_file.hpp"
#include "scenario_name.hpp"
#include "scenario_parse.hpp"

namespace orvex::service {
namespace {

using Found = std::expected<std::optional<ChosenScenario>, ScenarioRefusal>;

ScenarioRefusal invalid(const std::string& name, const std::string& error) {
  return {"invalid_scenario", "scenario " + name + ": " + error};
}

Found parsed(const std::string& name, std::string_view text) {
  std::expected<Scenario, std::string> scenario = parse_scenario(text);
  if (!scenario) return std::unexpected(invalid(name, scenario.error()));
  return ChosenScenario{name, std::move(*scenario)};
}

// The named scenario: the folder's file wins over a built-in of that name.
Found find_scenario(const std::string& name, const std::optional<std::filesystem::path>& folder) {
  if (folder) {
    std::expected<std::optional<std::string>, std::string> text = read_scenario_file(*folder, name);
    if (!text) return std::unexpected(invalid(name, text.error()));
    if (*text) return parsed(name, **text);
  }
  if (std::optional<std::string_view> builtin = builtin_scenario_text(name)) return parsed(name, *builtin);
  return std::nullopt;
}

}  // namespace

std::expected<ChosenScenario, ScenarioRefusal> choose_scenario(const RunStart& run,
                                                               const std::optional<std::filesystem::path>& folder) {
  const ScenarioRequest request = scenario_request(run.message);
  // "scenario:" followed by nothing or by an unsafe name such as "../x" leaves the name empty with
  // explicit_choice set.
  if (request.explicit_choice && request.name.empty()) {
    return std::unexpected(ScenarioRefusal{"unknown_scenario", "scenario names are 1 to 64 of A-Z a-z 0-9 _ -"});
  }
  if (!request.name.empty()) {
    Found found = find_scenario(request.name, folder);
    if (!found) return std::unexpected(found.error());
    if (*found) return std::move(**found);
    // A bare word such as "hello" that names no scenario falls through to the default instead.
    if (request.explicit_choice) {
      return std::unexpected(ScenarioRefusal{"unknown_scenario", "no scenario named " + request.name});
    }
  }
  // The default must exist as a file or a built-in. A broken folder file of that name also refuses
  // the run.
  const std::string fallback = default_scenario(run.start_action);
  Found found = find_scenario(fallback, folder);
  if (!found) return std::unexpected(found.error());
  if (*found) return std::move(**found);
  return std::unexpected(ScenarioRefusal{"unknown_scenario", "no scenario named " + fallback});
}

}  // namespace orvex::service
