/*
 * Maps a service error to its shown text: unreachable gets a fixed message, any other kind the
 * carried text.
 */
#include "ports/service_api.hpp"

namespace orvex::client {

std::string service_error_text(const ServiceError& error) {
  if (error.kind == ServiceError::Kind::Unreachable) return "Sunucuya erişilemedi, daha sonra tekrar deneyin";
  return "bad response: " + error.text;
}

}  // namespace orvex::client
