/*
 * Gives each phase its wire text for the status snapshot; a value outside the enum falls through
 * the switch and reads as idle.
 */
#include "state/phase.hpp"

namespace orvex::client {

std::string_view phase_text(Phase phase) {
  switch (phase) {
    case Phase::Idle: return "idle";
    case Phase::HealthOk: return "health_ok";
    case Phase::HealthFail: return "health_fail";
    case Phase::Connecting: return "connecting";
    case Phase::Connected: return "connected";
    case Phase::Error: return "error";
    case Phase::AlreadyConnected: return "already_connected";
  }
  return "idle";
}

}  // namespace orvex::client
