// The state file's JSON form of everything kept across restarts.
#pragma once

#include <expected>
#include <string>

#include "state/records.hpp"

namespace orvex::service {

Json encode_state(const StateData& data);
std::expected<StateData, std::string> decode_state(const Json& document);

}  // namespace orvex::service
