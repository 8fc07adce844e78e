/*
 * Builds and wires the whole service behind one address. start() makes a Service and calls open(),
 * which creates the state (loaded from its file, then seeded), a client hub that checks device
 * credentials against that state, the API, an optional run driver and, last, the network server,
 * whose handlers call into the API. These objects hold plain references to one another, so stop()
 * must take them down in order: the network thread first, then the driver, then the server and its
 * sessions.
 */
#include "service.hpp"

#include <iostream>

#include "api/service_api.hpp"
#include "net/net_server.hpp"
#include "tls/test_ca.hpp"

namespace orvex::service {

namespace {

// runs_driven is true exactly when a driver factory was given, so the state knows whether runs
// will advance.
StateSettings state_settings(const ServiceOptions& options) {
  StateSettings settings;
  settings.password_cost = options.password_cost;
  settings.email_code_ttl = options.email_code_ttl;
  settings.email_code_cooldown = options.email_code_cooldown;
  settings.require_email_verification = options.require_email_verification;
  settings.registration_open = options.registration_open;
  settings.runs_driven = static_cast<bool>(options.driver_factory);
  settings.state_file = options.state_file;
  settings.log = options.log;
  return settings;
}

std::string host_in_url(const std::string& host) {
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

}  // namespace

Service::Service(ServiceOptions options) : options_(std::move(options)) {
  if (!options_.log) {
    options_.log = [](const std::string& line) { std::clog << "orvex-service: " << line << std::endl; };
  }
}

// stop() is safe to repeat: each step checks its pointer or only resets it. That also covers a
// Service whose open() failed partway.
Service::~Service() { stop(); }

std::expected<std::unique_ptr<Service>, std::string> Service::start(ServiceOptions options) {
  std::unique_ptr<Service> service(new Service(std::move(options)));
  // On failure the half-built service is destroyed here, and its destructor runs stop() on
  // whatever open() had created.
  if (auto opened = service->open(); !opened) return std::unexpected(opened.error());
  return service;
}

std::expected<void, std::string> Service::open() {
  state_ = std::make_unique<ServiceState>(state_settings(options_));
  if (auto loaded = state_->load(); !loaded) return std::unexpected(loaded.error());
  // Seeding runs after load, so a seeded e-mail already in the state file gets the seeded password
  // and is marked verified.
  for (const auto& [email, password] : options_.seed_users) state_->seed_user(email, password);
  ServiceState& state = *state_;
  // The hub keeps a reference to the state. hub_ is declared after state_, so it is destroyed
  // first.
  hub_ = std::make_unique<ClientHub>(
      [&state](const std::string& id, const std::string& credential) { return state.verify_client(id, credential); },
      options_.log);
  api_ = std::make_unique<ServiceApi>(state, faults_, requests_, options_.updates_dir);
  if (options_.driver_factory) {
    driver_ = options_.driver_factory(*hub_, state);
    api_->set_driver(driver_.get());
  }

  NetSettings settings;
  settings.host = options_.host;
  settings.port = options_.port;
  settings.request_timeout = options_.request_timeout;
  settings.stall_limit = options_.stall_limit;
  if (options_.tls) {
    // A fresh CA and certificate are made on every start. Its PEM is kept so that clients can
    // trust this run's certificate.
    auto material = make_test_tls_material();
    if (!material) return std::unexpected(material.error());
    ca_pem_ = material->ca_certificate_pem;
    settings.tls = std::move(*material);
  }
  ServiceApi& api = *api_;
  // Both handlers capture the API by reference, so the network thread must be stopped before api_
  // is destroyed.
  NetHandlers handlers{[&api](const HttpRequest& request) { return api.handle(request); },
                       [&api](const HttpRequest& request) { return api.admit_upgrade(request); },
                       std::string(kClientSocketPath), hub_.get()};
  auto net = NetServer::start(std::move(settings), std::move(handlers));
  if (!net) return std::unexpected(net.error());
  net_ = std::move(*net);
  // Read back from the server, so a requested port of 0 becomes the ephemeral port that was
  // actually bound.
  port_ = net_->port();
  return {};
}

void Service::stop() {
  // The network thread ends first, so no request reaches the driver while it
  // goes; the sessions close when the server is destroyed, after the driver.
  if (net_) net_->stop();
  // The API's driver pointer is cleared before the driver is destroyed, so nothing can call
  // through a dangling pointer.
  if (api_) api_->set_driver(nullptr);
  driver_.reset();
  net_.reset();
}

std::string Service::base_url() const {
  return std::string(options_.tls ? "https://" : "http://") + host_in_url(options_.host) + ":" +
         std::to_string(port_);
}

}  // namespace orvex::service
