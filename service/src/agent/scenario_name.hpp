// Scenario names and step refs: plain file names, never a path.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvex::service {

inline constexpr std::size_t kMaxNameLength = 64;

// True for 1 to 64 characters of [A-Za-z0-9_-]: no separator, no dot, so a
// name can neither leave its folder nor pick a hidden or backup file.
bool is_safe_name(std::string_view name);

// What a run's message asks for. The first word of the message (split at
// ASCII white space) is looked at:
// - "scenario:NAME": NAME is requested explicitly (`explicit_choice`); a name
//   that is unsafe or unknown fails the run rather than falling back;
// - any other word is a candidate name, used when a scenario of that name
//   exists, else the default applies.
struct ScenarioRequest {
  std::string name;  // empty: no word, or an unsafe candidate
  bool explicit_choice = false;
};

ScenarioRequest scenario_request(std::string_view message);

// The scenario used when the message names none: "ask" for an "ask_task"
// run, "demo" for every other run.
std::string default_scenario(const std::optional<std::string>& start_action);

}  // namespace orvex::service
