// A runtime link whose runtime is a function from request to answer. It
// records every request, holds one open permission prompt, and counts stops.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "ports/runtime_link.hpp"

namespace orvex::client::testing {

using protocol::Json;

// One execute request as it arrived, whether or not the runtime then ran it.
struct ExecutedCommand {
  std::string run_id;
  std::string command_id;
  Json request;
  std::chrono::milliseconds timeout{};
};

class FakeRuntimeLink : public RuntimeLink {
 public:
  using Runtime = std::function<std::expected<Json, RuntimeChildError>(const Json& request)>;

  std::expected<Json, RuntimeChildError> execute(const std::string& run_id, const std::string& command_id,
                                                 Json request, std::chrono::milliseconds timeout) override {
    Runtime runtime;
    {
      std::lock_guard lock(mutex_);
      executed.push_back({run_id, command_id, request, timeout});
      // The request is recorded before this check, so a request refused because the child is not
      // running is still recorded.
      if (!running) return std::unexpected(runtime_error::NotReady{});
      // The runtime function is copied under the lock and called outside it, so a slow runtime
      // does not block other calls to the link.
      runtime = this->runtime;
    }
    // A running link with no runtime set answers Closed.
    if (!runtime) return std::unexpected(runtime_error::Closed{});
    return runtime(request);
  }

  std::expected<void, RuntimeChildError> send_permission_response(const PermissionAnswer& answer) override {
    // Any decision other than allow_once or deny is a protocol error, checked before the prompt is
    // looked at.
    if (answer.decision != "allow_once" && answer.decision != "deny") {
      return std::unexpected(runtime_error::Protocol{"invalid permission decision: " + answer.decision});
    }
    std::lock_guard lock(mutex_);
    // An answer for a prompt other than the open one succeeds silently, and nothing is cleared or
    // written.
    if (!open_prompt || open_prompt->prompt_id != answer.prompt_id ||
        open_prompt->command_id != answer.command_id || open_prompt->run_id != answer.run_id) {
      return {};
    }
    // The matching prompt is cleared before the running check, so a stopped child still loses the
    // prompt and answers Closed.
    open_prompt.reset();
    if (!running) return std::unexpected(runtime_error::Closed{});
    written.push_back(answer);
    return {};
  }

  void clear_open_prompt() override {
    std::lock_guard lock(mutex_);
    open_prompt.reset();
    ++prompt_clears;
  }

  bool child_running() override {
    std::lock_guard lock(mutex_);
    return running;
  }

  // Records the grace period, marks the child not running and drops any open prompt, all under one
  // lock.
  void stop_child(std::chrono::milliseconds grace) override {
    std::lock_guard lock(mutex_);
    running = false;
    open_prompt.reset();
    stops.push_back(grace);
  }

  std::vector<ExecutedCommand> executed_commands() {
    std::lock_guard lock(mutex_);
    return executed;
  }

  // Set before the link is shared, or under no concurrent use.
  bool running = true;
  Runtime runtime;
  std::optional<PermissionAnswer> open_prompt;
  std::vector<PermissionAnswer> written;
  std::vector<std::chrono::milliseconds> stops;
  int prompt_clears = 0;

 private:
  std::mutex mutex_;
  std::vector<ExecutedCommand> executed;
};

}  // namespace orvex::client::testing
