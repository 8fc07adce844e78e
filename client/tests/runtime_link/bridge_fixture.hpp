// A runtime bridge over a temporary workspace, with helpers to build
// requests and wait for prompts.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <memory>
#include <string>

#include "child_test_support.hpp"
#include "runtime_link/bridge.hpp"
#include "temp_tree.hpp"

namespace orvex::client::runtime_link::testing {

using protocol::Json;
using namespace std::chrono_literals;

inline Json request_of(const std::string& type, Json params) {
  return Json{{"v", "0.1"}, {"kind", "request"}, {"type", type}, {"params", std::move(params)}};
}

// Waits for the next prompt on `receiver`; fails the test after `limit`.
inline std::optional<PermissionPromptPayload> next_prompt(PromptReceiver& receiver, Millis limit = 10s) {
  auto got = receiver.receive(std::chrono::steady_clock::now() + limit);
  if (auto* prompt = std::get_if<PermissionPromptPayload>(&got)) return *prompt;
  ADD_FAILURE() << "no prompt";
  return std::nullopt;
}

// Open file descriptors of process `pid` that point at pipes.
inline std::vector<std::string> pipe_fds(int pid) {
  std::vector<std::string> pipes;
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    std::error_code link_error;
    auto target = std::filesystem::read_symlink(entry.path(), link_error);
    if (!link_error && target.string().rfind("pipe:", 0) == 0) {
      pipes.push_back(entry.path().filename().string() + "->" + target.string());
    }
  }
  return pipes;
}

// Answers every prompt of `link` with `decision` until it goes; counts them.
class AutoAnswer {
 public:
  AutoAnswer(std::shared_ptr<RuntimeBridge> link, std::string decision)
      : receiver_(link->subscribe_prompts()),
        thread_([this, weak = std::weak_ptr(link), decision](std::stop_token stop) {
          while (!stop.stop_requested()) {
            auto got = receiver_.receive(std::nullopt, stop);
            auto* prompt = std::get_if<PermissionPromptPayload>(&got);
            if (prompt == nullptr) return;
            auto held = weak.lock();
            if (!held) return;
            ++answered;
            (void)held->send_permission_response({prompt->prompt_id, prompt->command_id, prompt->run_id, decision});
          }
        }) {}

  std::atomic<int> answered{0};

 private:
  PromptReceiver receiver_;
  std::jthread thread_;
};

class BridgeTest : public ::testing::Test {
 protected:
  std::expected<void, RuntimeChildError> start(const std::string& executable, Millis probe = 10s) {
    return bridge->start_child({executable, workspace.base(), true, probe});
  }

  platform::testing::TempTree workspace;
  std::shared_ptr<RuntimeBridge> bridge = RuntimeBridge::create(SandboxMode::Software);
};

}  // namespace orvex::client::runtime_link::testing
