#include "ports/service_api.hpp"

namespace orvex::client {

std::string api_error_text(const ApiError& error) {
  if (error.kind == ApiError::Kind::Transport) return "Sunucuya erişilemedi, daha sonra tekrar deneyin";
  return "bad response: " + error.text;
}

}  // namespace orvex::client
