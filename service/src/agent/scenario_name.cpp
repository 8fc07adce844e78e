/*
 * Validates scenario names and takes the requested name from the first blank-separated word of a
 * run's message.
 */
#include "scenario_name.hpp"

namespace orvex::service {
namespace {

constexpr std::string_view kExplicitPrefix = "scenario:";
constexpr std::string_view kBlanks = " \t\r\n\f\v";

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

std::string_view first_word(std::string_view message) {
  const std::size_t begin = message.find_first_not_of(kBlanks);
  if (begin == std::string_view::npos) return {};
  const std::size_t end = message.find_first_of(kBlanks, begin);
  // When no blank follows the word, the word runs to the end of the message.
  return message.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin);
}

}  // namespace

bool is_safe_name(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameLength) return false;
  for (const char c : name) {
    if (!is_name_char(c)) return false;
  }
  return true;
}

ScenarioRequest scenario_request(std::string_view message) {
  std::string_view word = first_word(message);
  ScenarioRequest request;
  // For example, "scenario:deny now" gives "deny" with explicit_choice, "deny now" gives "deny"
  // without it, and "scenario:" alone gives an empty name with explicit_choice set.
  if (word.starts_with(kExplicitPrefix)) {
    word.remove_prefix(kExplicitPrefix.size());
    request.explicit_choice = true;
  }
  if (is_safe_name(word)) request.name = std::string(word);
  return request;
}

std::string default_scenario(const std::optional<std::string>& start_action) {
  // A missing start_action compares unequal to "ask_task", so such a run gets "demo".
  return start_action == "ask_task" ? "ask" : "demo";
}

}  // namespace orvex::service
