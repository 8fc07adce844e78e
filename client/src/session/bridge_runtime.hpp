// The session's view of the runtime bridge.
#pragma once

#include <memory>

#include "runtime_link/bridge.hpp"
#include "session/session_runtime.hpp"

namespace orvex::client::session {

// Implements SessionRuntime by delegating every call to one RuntimeBridge, and holds no state
// beyond that pointer.
class BridgeSessionRuntime final : public SessionRuntime {
 public:
  // Shares ownership of the bridge, so the bridge stays alive as long as the session holds this
  // object.
  explicit BridgeSessionRuntime(std::shared_ptr<runtime_link::RuntimeBridge> bridge) : bridge_(std::move(bridge)) {}

  std::expected<protocol::Json, RuntimeChildError> execute(const std::string& run_id, const std::string& command_id,
                                                           protocol::Json request,
                                                           std::chrono::milliseconds limit) override;
  std::optional<protocol::Json> lookup_result(const std::string& command_id) override;
  void cancel(const std::string& command_id) override;
  std::expected<protocol::Json, RuntimeChildError> risk_query(const protocol::Json& query,
                                                              std::chrono::milliseconds deadline) override;
  void approve_batch(const protocol::Json& members) override;

 private:
  // Every method dereferences this without a check, so construction requires a non-null bridge.
  std::shared_ptr<runtime_link::RuntimeBridge> bridge_;
};

}  // namespace orvex::client::session
