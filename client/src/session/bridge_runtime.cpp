/*
 * Forwards each SessionRuntime call to the shared RuntimeBridge, and converts argument and result
 * shapes where the two interfaces differ.
 */
#include "session/bridge_runtime.hpp"

namespace orvex::client::session {

using protocol::Json;

std::expected<Json, RuntimeChildError> BridgeSessionRuntime::execute(const std::string& run_id,
                                                                     const std::string& command_id, Json request,
                                                                     std::chrono::milliseconds limit) {
  return bridge_->execute_service_command(run_id, command_id, std::move(request), limit);
}

std::optional<Json> BridgeSessionRuntime::lookup_result(const std::string& command_id) {
  auto outcome = bridge_->lookup_result(command_id);
  // A lookup miss becomes nullopt; on a hit only the stored frame is returned, not the rest of the
  // outcome.
  if (!outcome) return std::nullopt;
  return std::move(outcome->frame);
}

void BridgeSessionRuntime::cancel(const std::string& command_id) {
  // The open prompt is cleared before the cancel is sent, and the cancel's own result is
  // discarded, so cancel reports nothing back to the session.
  bridge_->clear_open_prompt();
  (void)bridge_->cancel_command(command_id);
}

std::expected<Json, RuntimeChildError> BridgeSessionRuntime::risk_query(const Json& query,
                                                                        std::chrono::milliseconds deadline) {
  return bridge_->runtime_risk_query(query, deadline);
}

void BridgeSessionRuntime::approve_batch(const Json& members) {
  // The caller passes an array; each element is copied into the vector the bridge takes.
  bridge_->approve_batch(std::vector<Json>(members.begin(), members.end()));
}

}  // namespace orvex::client::session
