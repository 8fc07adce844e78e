// The HTTP API without sockets: logs each request, matches its route,
// applies a planned fault, checks the bearer token and runs the endpoint.
#pragma once

#include <atomic>
#include <filesystem>
#include <optional>

#include "api/request_log.hpp"
#include "faults/fault_plan.hpp"
#include "http/message.hpp"
#include "state/service_state.hpp"

namespace orvex::service {

class ServiceApi {
 public:
  ServiceApi(ServiceState& state, FaultPlan& faults, RequestLog& log,
             std::optional<std::filesystem::path> updates_dir);

  void set_driver(RunDriver* driver) { driver_.store(driver); }

  HttpReply handle(const HttpRequest& request);

  // For a WebSocket upgrade: none when it may proceed, else the reply to give.
  std::optional<HttpReply> admit_upgrade(const HttpRequest& request);

 private:
  std::optional<HttpReply> planned_fault(const std::string& endpoint, std::optional<Fault>& fault);

  ServiceState& state_;
  FaultPlan& faults_;
  RequestLog& log_;
  std::optional<std::filesystem::path> updates_dir_;
  std::atomic<RunDriver*> driver_{nullptr};
};

// The token of an "Authorization: Bearer <token>" header; none otherwise.
std::optional<std::string> bearer_token(const HeaderList& headers);

inline constexpr std::string_view kClientSocketPath = "/v1/clients/ws";

}  // namespace orvex::service
