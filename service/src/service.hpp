// orvex-service as a library: the stand-in cloud service on one address,
// with its state, WebSocket clients, faults and request log at hand.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agent/agent_ports.hpp"
#include "api/request_log.hpp"
#include "faults/fault_plan.hpp"
#include "state/service_state.hpp"
#include "ws/client_hub.hpp"

namespace orvex::service {

using RunDriverFactory = std::function<std::unique_ptr<RunDriver>(ClientLink&, RunBook&)>;

struct ServiceOptions {
  std::string host = "127.0.0.1";
  std::uint16_t port = 0;  // 0: an ephemeral port
  bool tls = false;        // HTTPS and WSS with a certificate of a CA made at start
  std::optional<std::filesystem::path> state_file;
  std::optional<std::filesystem::path> updates_dir;  // latest.json and files/
  std::vector<std::pair<std::string, std::string>> seed_users;  // e-mail, password; verified
  bool registration_open = true;
  bool require_email_verification = true;
  PasswordCost password_cost;
  std::chrono::milliseconds request_timeout{std::chrono::seconds(30)};
  std::chrono::milliseconds stall_limit{std::chrono::minutes(10)};
  std::chrono::milliseconds email_code_ttl{std::chrono::minutes(10)};
  std::chrono::milliseconds email_code_cooldown{std::chrono::seconds(60)};
  std::function<void(const std::string&)> log;  // default: standard error
  RunDriverFactory driver_factory;               // null: runs stay as created
};

class NetServer;
class ServiceApi;

class Service {
 public:
  static std::expected<std::unique_ptr<Service>, std::string> start(ServiceOptions options);
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  void stop();

  std::uint16_t port() const { return port_; }
  std::string base_url() const;                  // "http://127.0.0.1:PORT" or "https://..."
  const std::string& ca_certificate_pem() const { return ca_pem_; }  // empty without TLS

  ServiceState& state() { return *state_; }
  ClientHub& clients() { return *hub_; }
  FaultPlan& faults() { return faults_; }
  RequestLog& requests() { return requests_; }

 private:
  explicit Service(ServiceOptions options);
  std::expected<void, std::string> open();

  ServiceOptions options_;
  FaultPlan faults_;
  RequestLog requests_;
  std::unique_ptr<ServiceState> state_;
  std::unique_ptr<ClientHub> hub_;
  std::unique_ptr<ServiceApi> api_;
  std::unique_ptr<RunDriver> driver_;
  std::unique_ptr<NetServer> net_;
  std::uint16_t port_ = 0;
  std::string ca_pem_;
};

}  // namespace orvex::service
