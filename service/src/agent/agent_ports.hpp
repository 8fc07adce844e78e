// What the scripted agent needs of the rest of the service: the WebSocket
// connection of a device client, to send frames and read its answers, and
// the run records it moves forward.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace orvex::service {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// The frames one device client sends, buffered from the moment the inbox is
// opened, across reconnections of that client.
class FrameInbox {
 public:
  virtual ~FrameInbox() = default;

  // Takes the first buffered or later frame for which `match` holds; frames
  // that do not match stay buffered. Nothing when `deadline` passes or `stop`
  // becomes true (looked at at least every 50 ms).
  virtual std::optional<Json> await(const std::function<bool(const Json&)>& match, Clock::time_point deadline,
                                    const std::atomic<bool>& stop) = 0;
};

// The authenticated WebSocket connections of device clients.
class ClientLink {
 public:
  virtual ~ClientLink() = default;

  // Queues one frame, written compactly as one text message, to the
  // connection of `client_id`; false when that client is not connected.
  virtual bool send_frame(const std::string& client_id, const Json& frame) = 0;

  // Starts buffering the frames `client_id` sends.
  virtual std::unique_ptr<FrameInbox> open_inbox(const std::string& client_id) = 0;
};

// The run records the HTTP API answers.
class RunBook {
 public:
  virtual ~RunBook() = default;

  // Replaces the top-level keys of run `run_id`'s record with those of
  // `fields` ("status", "activity_steps", "result_summary", ...).
  virtual void update_run(const std::string& run_id, const Json& fields) = 0;
};

// A run as it was created: what the agent needs to drive it.
struct RunStart {
  std::string run_id;
  std::string client_id;
  std::string workspace_id;
  std::string message;
  std::optional<std::string> start_action;
};

// Drives runs after their creation: the scripted agent.
class RunDriver {
 public:
  virtual ~RunDriver() = default;
  // Starts driving `run`; returns at once (the run proceeds on its own thread).
  virtual void start(const RunStart& run) = 0;
  // Ends the run's scenario; a command in flight gets a WebSocket "cancel".
  virtual void cancel(const std::string& run_id) = 0;
};

}  // namespace orvex::service
