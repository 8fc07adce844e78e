// A refused request: its HTTP status and the short JSON error body
// {"error": code} (with "detail" when there is one).
#pragma once

#include <string>

namespace orvex::service {

struct ApiError {
  int status = 400;
  std::string code;
  std::string detail;
};

}  // namespace orvex::service
