// The connect_ws flow: health check, device credential, workspace, runtime
// child, WebSocket authentication (with one re-registration of the device
// when the service refuses its credential), and the session. Connects run
// one at a time; a connected session is ended (socket closed) before the new
// one authenticates, since the service keeps one connection per client id.
// A failure after the health check returns the phase to idle with the error
// as its message; a disconnect during the flow wins over its late "connected".
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config/config_store.hpp"
#include "ports/cloud_flows.hpp"
#include "ports/service_api.hpp"
#include "ports/ui_events.hpp"
#include "ports/vault.hpp"
#include "runtime_link/bridge.hpp"
#include "session/live_session.hpp"
#include "session/ws_connection.hpp"

namespace orvex::client::session {

struct ConnectTimings {
  std::chrono::milliseconds stop_grace{2'000};
  std::chrono::milliseconds probe_limit{20'000};
  std::chrono::milliseconds old_session_close{2'000};  // waiting for the old socket to close
  ConnectLimits limits{};
  SessionTimings session{};
};

// Registers a new device client for the signed-in user after the service
// refused `rejected_id`'s credential (the old vault entry deleted, the new
// credential stored): the new client id, or the error text.
using RecreateDevice = std::function<std::expected<std::string, std::string>(
    const std::string& base_url, const std::string& session_token, const std::string& rejected_id)>;

// Finds the runtime executable: its path, or the detail of the failure.
using LocateRuntime = std::function<std::expected<std::string, std::string>()>;

struct ConnectPorts {
  ServiceApi& service;
  Vault& vault;
  UiEvents& events;
  ConfigStore& config;
  RecreateDevice recreate_device;  // none: no re-registration
  LocateRuntime locate_runtime;    // none: the bridge's locator
  std::function<std::shared_ptr<runtime_link::RuntimeBridge>()> new_link;  // none: RuntimeBridge::create
};

class SessionConnectorImpl final : public SessionConnector {
 public:
  SessionConnectorImpl(ConnectPorts ports, ConnectTimings timings = {});
  // Ends every session and prompt forwarder it started and joins them.
  ~SessionConnectorImpl() override;

  FlowResult connect_session(AppState& state) override;

 private:
  FlowResult connect_locked(AppState& state);
  void keep(std::shared_ptr<LiveSession> session);
  void start_forwarder(AppState& state, const std::shared_ptr<runtime_link::RuntimeBridge>& link);
  void reap();

  ConnectPorts ports_;
  ConnectTimings timings_;
  std::mutex connect_mutex_;  // one connect at a time
  std::mutex background_mutex_;
  std::vector<std::shared_ptr<LiveSession>> sessions_;
  std::vector<std::jthread> forwarders_;
};

}  // namespace orvex::client::session
