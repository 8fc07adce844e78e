// The runtime bridge: one link to one `orvex-runtime` child at a time. It
// starts the child (headless, bridge permissions, the machine's sandbox),
// probes it, runs commands on it one at a time through the command gate,
// routes every line of its output to the waiting request, risk query or the
// permission relay, and stops it with a grace period.
//
// Every call blocks its calling thread and may run on any thread; the child
// lock is never held while waiting for the runtime or the gate. Lock order:
// gate, then child lock; the AppState lock is never taken here.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "ports/runtime_link.hpp"
#include "protocol/json.hpp"
#include "runtime_link/child_record.hpp"
#include "runtime_link/command_gate.hpp"
#include "runtime_link/prompt_broadcast.hpp"
#include "runtime_link/sandbox_choice.hpp"

namespace orvex::client::runtime_link {

using Millis = std::chrono::milliseconds;

inline constexpr Millis kProbeLimit{20'000};
inline constexpr Millis kCommandTimeout{900'000};
inline constexpr Millis kConnectGrace{2'000};

// How a child is started.
struct LaunchSpec {
  std::string executable;
  std::string workspace;
  bool bridge_permission = true;  // "--permission bridge", else "deny"
  Millis probe_limit = kProbeLimit;
};

// The approved batch members and the cursor of the next usable one.
struct ApprovedBatch {
  std::vector<protocol::Json> members;
  std::uint64_t cursor = 0;
};

struct LinkShared;

class RuntimeBridge final : public RuntimeLink {
 public:
  // A link without a child (new_runtime_link). `sandbox`: the mode children
  // are started with; by default what this machine supports.
  static std::shared_ptr<RuntimeBridge> create(SandboxMode sandbox = machine_sandbox_mode());

  // Closes the prompt broadcast (every receiver ends) and kills the child.
  ~RuntimeBridge() override;
  RuntimeBridge(const RuntimeBridge&) = delete;
  RuntimeBridge& operator=(const RuntimeBridge&) = delete;

  // ---- child life ----
  // Starts a child unless one runs; then probes it. A failed probe leaves the
  // child stored until the next stop.
  std::expected<void, RuntimeChildError> start_child(const LaunchSpec& spec);
  void stop_child(Millis grace) override;
  void clear_open_prompt() override;
  bool child_running() override;
  bool child_ready();
  std::string_view sandbox_mode() const override;
  SandboxMode sandbox() const { return sandbox_; }
  // The running child's process id, for tests and diagnostics.
  std::optional<int> child_pid();

  // ---- lines and requests ----
  std::expected<void, RuntimeChildError> write_child_line(std::string_view line);
  // Sends a request line and waits for its response (whole line) until
  // `timeout` after the write.
  std::expected<protocol::Json, RuntimeChildError> runtime_request(protocol::Json request, Millis timeout);

  // The core's browse commands: run through the gate, never cached.
  std::expected<protocol::Json, RuntimeChildError> execute(const std::string& run_id, const std::string& command_id,
                                                           protocol::Json request, Millis timeout) override;

  // A service command frame's command: answered from the result cache when
  // its command id completed before, otherwise run through the gate and
  // cached. A raised `stop` abandons the wait at the gate (Closed).
  std::expected<protocol::Json, RuntimeChildError> execute_service_command(const std::string& run_id,
                                                                           const std::string& command_id,
                                                                           protocol::Json request,
                                                                           Millis timeout = kCommandTimeout,
                                                                           std::stop_token stop = {});

  // The cached outcome of a service command, by command id.
  std::optional<CommandOutcome> lookup_result(const std::string& command_id);

  // Writes a Cancel line (reason "user_cancelled") for `command_id`.
  std::expected<void, RuntimeChildError> cancel_command(const std::string& command_id);

  // Asks the runtime for the risk class of a command line; the answer is
  // routed back by risk_id. A risk_id pending or already used on this child
  // is refused ("risk_id is pending or retired").
  std::expected<protocol::Json, RuntimeChildError> runtime_risk_query(protocol::Json query, Millis deadline);
  std::vector<std::string> pending_risk_ids();

  // ---- permission prompts ----
  // A receiving end of the prompt broadcast; it ends when this link goes.
  PromptReceiver subscribe_prompts();
  std::expected<void, RuntimeChildError> send_permission_response(const PermissionAnswer& answer) override;
  std::optional<OpenPrompt> open_prompt();

  // Replaces the approved batch (cursor back to 0).
  void approve_batch(std::vector<protocol::Json> members);
  ApprovedBatch approved_batch();

  // The diagnostic of the latest stdout line that could not be routed.
  std::optional<std::string> last_stdout_error();

 private:
  explicit RuntimeBridge(SandboxMode sandbox);
  std::expected<protocol::Json, RuntimeChildError> run_gated(const std::string& run_id, const std::string& command_id,
                                                             protocol::Json request, Millis timeout, bool cached,
                                                             std::stop_token stop);
  std::expected<void, RuntimeChildError> probe_ready(Millis limit);

  SandboxMode sandbox_;
  std::shared_ptr<LinkShared> shared_;
  CommandGate gate_;
  std::mutex launch_mutex_;  // one start or stop at a time
};

}  // namespace orvex::client::runtime_link
