// The connection phase and its wire text.
#pragma once

#include <cstdint>
#include <string_view>

namespace orvex::client {

enum class Phase : std::uint8_t { Idle, HealthOk, HealthFail, Connecting, Connected, Error, AlreadyConnected };

std::string_view phase_text(Phase phase);

}  // namespace orvex::client
