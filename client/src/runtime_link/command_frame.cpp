/*
 * Turns a runtime response into a command_result frame stamped with the given run and command ids.
 */
#include "runtime_link/command_frame.hpp"

namespace orvex::client::runtime_link {

using protocol::Json;

Json command_result_frame(const Json& response, const std::string& run_id, const std::string& command_id) {
  Json frame = Json::object();
  frame["command_id"] = command_id;
  frame["run_id"] = run_id;
  frame["type"] = "command_result";
  frame["v"] = 1;
  // Stays false unless the response is an object whose success is a boolean; {"success":"yes"}
  // gives false.
  bool success = false;
  if (response.is_object()) {
    if (auto error = response.find("error"); error != response.end()) frame["error"] = *error;
    if (auto result = response.find("result"); result != response.end()) frame["result"] = *result;
    if (auto flag = response.find("success"); flag != response.end() && flag->is_boolean()) {
      success = flag->get<bool>();
    }
  }
  frame["success"] = success;
  return frame;
}

}  // namespace orvex::client::runtime_link
