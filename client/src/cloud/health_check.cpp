/*
 * Calls the service's health endpoint and parses the reply; an HTTP failure keeps its status
 * number and reason, and a reply that does not parse becomes a bad response.
 */
#include "cloud/health_check.hpp"

#include "cloud/reply_bodies.hpp"

namespace orvex::client::cloud {

std::expected<HealthBody, ServiceError> health_check(const std::string& base_url, const ServiceLimits& limits) {
  auto body = fetch_body({HttpMethod::Get, base_url, "/health"}, "health status {}", StatusForm::NumberAndReason, limits);
  if (!body) return std::unexpected(body.error());
  auto health = read_health(*body);
  if (!health) return std::unexpected(bad_response(health.error()));
  return *health;
}

}  // namespace orvex::client::cloud
