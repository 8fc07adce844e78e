/*
 * Runs the connect sequence against AppState, reading settings under its lock and writing the
 * phase and message back after each step. The connection epoch read at the start is compared again
 * before entering Connecting and before publishing the session; if it has changed, the flow leaves
 * the state as it found it. SessionConnectorImpl owns the LiveSession objects and prompt-forwarder
 * threads it started, under background_mutex_. reap() drops finished sessions at the next connect,
 * and the destructor stops the rest.
 */
#include "session/connect_flow.hpp"

#include "commands/session_end.hpp"
#include "runtime_link/permission_forwarder.hpp"
#include "runtime_link/runtime_locator.hpp"
#include "session/batch_relay.hpp"
#include "session/bridge_runtime.hpp"
#include "session/connect_steps.hpp"
#include "session/session_handles.hpp"
#include "session/ws_target.hpp"

namespace orvex::client::session {
namespace {

using Bridge = runtime_link::RuntimeBridge;

constexpr std::string_view kConnectedMessage = "connected (auth_ok) + runtime ready (protocol-ready)";

// A failed step: back to idle, the error as the message and the answer.
FlowResult fail_to_idle(AppState& state, std::string text) {
  // Phase and message are set under one lock, so readers never see one of them without the other.
  auto fields = state.lock();
  fields->phase = Phase::Idle;
  fields->message = text;
  return std::unexpected(std::move(text));
}

// An unusable base URL stops here with ws_target's error, before any socket is opened.
std::expected<WsConnectionPtr, ConnectError> open_session(const std::string& base_url, const std::string& client_id,
                                                          const std::string& credential, const ConnectLimits& limits) {
  auto target = ws_target(base_url);
  if (!target) return std::unexpected(target.error());
  return ws_connect_auth(*target, client_id, credential, limits);
}

// The old session's socket is closed before a new one authenticates.
void end_old_session(AppState& state) {
  // Both handles are taken out under the lock and used after it is released, so the stop signal
  // and the abort never run while AppState is locked.
  std::shared_ptr<SessionStopSender> sender;
  std::optional<SessionTask> task;
  {
    auto fields = state.lock();
    sender = std::exchange(fields->session_tx, nullptr);
    task = std::exchange(fields->session_task, std::nullopt);
  }
  if (sender) sender->try_send();
  if (task) task->abort();
}

// AlreadyConnected and AuthFailed are reported through the status only and count as a successful
// flow; any other error also becomes the flow's error text.
FlowResult refused(AppState& state, const ConnectError& error) {
  auto fields = state.lock();
  if (std::holds_alternative<connect_error::AlreadyConnected>(error)) {
    set_status(*fields, Phase::AlreadyConnected, true, std::nullopt,
               "already connected — this client_id has an active connection");
    return {};
  }
  if (std::holds_alternative<connect_error::AuthFailed>(error)) {
    set_status(*fields, Phase::Error, true, std::nullopt, "authentication failed");
    return {};
  }
  auto text = connect_error_text(error);
  set_status(*fields, Phase::Error, true, std::nullopt, text);
  return std::unexpected(text);
}

}  // namespace

SessionConnectorImpl::SessionConnectorImpl(ConnectPorts ports, ConnectTimings timings)
    : ports_(std::move(ports)), timings_(timings) {
  // Empty ports are filled with defaults here, so connect_locked calls locate_runtime and new_link
  // without checking them.
  if (!ports_.locate_runtime) {
    ports_.locate_runtime = []() -> std::expected<std::string, std::string> {
      auto found = runtime_link::locate_runtime_binary();
      if (!found) return std::unexpected(found.error().text);
      return *found;
    };
  }
  if (!ports_.new_link) ports_.new_link = [] { return Bridge::create(); };
}

// Sessions are stopped first; clearing forwarders_ then destroys each jthread, which requests its
// stop and joins it.
SessionConnectorImpl::~SessionConnectorImpl() {
  std::lock_guard hold(background_mutex_);
  for (auto& session : sessions_) session->stop();
  forwarders_.clear();
  sessions_.clear();
}

FlowResult SessionConnectorImpl::connect_session(AppState& state) {
  // connect_mutex_ keeps a second connect from interleaving its teardown and startup with this
  // one.
  std::lock_guard one_at_a_time(connect_mutex_);
  // Finished sessions are dropped before each attempt, so sessions_ does not grow with every
  // reconnect.
  reap();
  return connect_locked(state);
}

FlowResult SessionConnectorImpl::connect_locked(AppState& state) {
  std::string base_url;
  std::optional<std::string> client_id;
  std::uint64_t epoch = 0;
  {
    auto fields = state.lock();
    base_url = fields->config.server_base_url;
    client_id = fields->client_id;
    // This epoch snapshot identifies the attempt; epoch_current compares it later to see whether
    // the state has moved on.
    epoch = fields->connection_epoch;
  }
  // Without a client id nothing in the state changes; only the flow result carries the error.
  if (!client_id) return std::unexpected("no client_id — login/create or import first");

  auto health = ports_.service.health_check(base_url);
  // A failed or not-ok health check is recorded as HealthFail with the health flag false, and the
  // flow itself counts as successful.
  if (!health || health->status != "ok") {
    auto fields = state.lock();
    set_status(*fields, Phase::HealthFail, false, std::nullopt, health ? "health not ok" : service_error_text(health.error()));
    return {};
  }
  {
    auto fields = state.lock();
    if (!epoch_current(*fields, epoch)) return {};  // disconnected meanwhile: the disconnect stands
    set_status(*fields, Phase::Connecting, true, health->env, "connecting — awaiting auth_ok");
  }

  // From here until the runtime starts, each failure goes through fail_to_idle, so the phase does
  // not stay at Connecting.
  auto credential = read_credential(ports_.vault, *client_id, kNoCredential);
  if (!credential) return fail_to_idle(state, credential.error());
  auto place = runtime_place(state);
  if (!place) return fail_to_idle(state, place.error());
  std::string executable = place->executable_override;
  // A configured executable wins; only an empty override calls locate_runtime.
  if (executable.empty()) {
    auto located = ports_.locate_runtime();
    if (!located) return fail_to_idle(state, "runtime binary not found: " + located.error());
    executable = *located;
  }

  // The old session and its runtime child are stopped before the new child starts, and clearing
  // forwarders_ joins each old forwarder thread.
  end_old_session(state);
  if (auto old = runtime_link_of(state)) old->stop_child(timings_.stop_grace);
  {
    std::lock_guard hold(background_mutex_);
    forwarders_.clear();  // their links are replaced now
  }
  // The new link is stored in the state before its child starts, so a later connect's
  // runtime_link_of finds and stops it even if this start fails.
  auto link = ports_.new_link();
  state.lock()->runtime_link = link;
  runtime_link::LaunchSpec spec{executable, place->workspace, true, timings_.probe_limit};
  // A start failure sets Error rather than Idle, and the flow's error carries the same text.
  if (auto started = link->start_child(spec); !started) {
    auto text = "runtime start/ready failed: " + runtime_child_error_text(started.error());
    auto fields = state.lock();
    set_status(*fields, Phase::Error, true, std::nullopt, text);
    return std::unexpected(text);
  }
  start_forwarder(state, link);

  auto connection = open_session(base_url, *client_id, *credential, timings_.limits);
  // Only an AuthFailed refusal, with both a recreate port and a session token present, triggers
  // the single retry under the new client id and its newly read credential. If re-registration
  // fails, the original AuthFailed error is kept.
  if (!connection && std::holds_alternative<connect_error::AuthFailed>(connection.error()) && ports_.recreate_device) {
    auto token = state.lock()->session_token;
    if (token) {
      auto recreated = ports_.recreate_device(base_url, *token, *client_id);
      if (recreated) {
        store_recreated_client_id(state, ports_.config, *recreated);
        auto renewed = read_credential(ports_.vault, *recreated, kNoCredentialAfterRecreate);
        // The new client id is already saved at this point, so a missing credential ends at Idle
        // while that id is kept.
        if (!renewed) return fail_to_idle(state, renewed.error());
        connection = open_session(base_url, *recreated, *renewed, timings_.limits);
      }
    }
  }
  if (!connection) {
    // A refused connection also stops the new runtime child, so no child runs without a session.
    link->stop_child(timings_.stop_grace);
    return refused(state, connection.error());
  }

  auto live = LiveSession::start(std::move(*connection), std::make_shared<BridgeSessionRuntime>(link),
                                 std::make_shared<StateBatchPrompter>(state, ports_.events), timings_.session);
  // The connector keeps the session even if the epoch check below fails, so the destructor's
  // stop() and reap() can still reach it.
  keep(live);
  std::shared_ptr<SessionStopSender> sender;
  {
    auto fields = state.lock();
    // Only a current epoch publishes the session handles and Connected; otherwise sender stays
    // null and the code below undoes the start.
    if (epoch_current(*fields, epoch)) {
      sender = stop_sender_of(live);
      fields->session_task = session_task_of(live, timings_.old_session_close);
      fields->session_tx = sender;
      set_status(*fields, Phase::Connected, true, std::nullopt, std::string(kConnectedMessage));
    }
  }
  if (sender) {
    // The callback holds only a weak pointer to the sender, so once no owner of that sender
    // remains, a late loss notice does nothing. The state is captured by reference, so AppState
    // must outlive the session.
    live->when_lost([&state, weak = std::weak_ptr<SessionStopSender>(sender), grace = timings_.stop_grace] {
      if (auto mine = weak.lock()) end_lost_session(state, *mine, grace);
    });
    return {};
  }
  // Disconnected while connecting: the disconnect stands, and the phase
  // does not stay at "connecting".
  live->stop();
  link->stop_child(timings_.stop_grace);
  auto fields = state.lock();
  // Only a Connecting phase is reset, so whatever phase the disconnect set is kept; the health
  // flag is left unchanged.
  if (fields->phase == Phase::Connecting) set_status(*fields, Phase::Idle, fields->health_ok, std::nullopt, std::string(kDisconnectedMessage));
  return {};
}

void SessionConnectorImpl::keep(std::shared_ptr<LiveSession> session) {
  std::lock_guard hold(background_mutex_);
  sessions_.push_back(std::move(session));
}

void SessionConnectorImpl::start_forwarder(AppState& state, const std::shared_ptr<Bridge>& link) {
  // The thread receives the receiver and only a weak pointer to the link, so it does not keep a
  // replaced link alive.
  auto receiver = link->subscribe_prompts();
  std::lock_guard hold(background_mutex_);
  forwarders_.emplace_back([receiver = std::move(receiver), weak = std::weak_ptr<Bridge>(link),
                            events = &ports_.events, ask_only = runtime_link::ask_only_run_of(state)](
                               std::stop_token stop) mutable {
    runtime_link::run_permission_forwarder(std::move(receiver), weak, *events, ask_only, stop);
  });
}

void SessionConnectorImpl::reap() {
  std::vector<std::shared_ptr<LiveSession>> done;
  {
    std::lock_guard hold(background_mutex_);
    // std::partition moves running sessions to the front. The finished tail is moved into done and
    // erased, and done is destroyed after background_mutex_ is released, so session destruction
    // runs without that lock.
    auto finished = std::partition(sessions_.begin(), sessions_.end(),
                                   [](const std::shared_ptr<LiveSession>& s) { return !s->finished(); });
    done.assign(std::make_move_iterator(finished), std::make_move_iterator(sessions_.end()));
    sessions_.erase(finished, sessions_.end());
  }
}

}  // namespace orvex::client::session
