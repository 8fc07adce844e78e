// GET "/health": whether the service is reachable and names itself healthy.
#pragma once

#include <expected>
#include <string>

#include "cloud/service_call.hpp"

namespace orvex::client::cloud {

// The reply record; the caller judges health by `status` == "ok" exactly.
std::expected<HealthBody, ServiceError> health_check(const std::string& base_url, const ServiceLimits& limits = {});

}  // namespace orvex::client::cloud
