// The permission prompt broadcast of one runtime link: the stdout dispatcher
// sends each prompt that needs the user; every receiver subscribed at that
// moment gets it. The channel keeps the last 32 prompts; a receiver that
// falls further behind learns how many it missed. Receivers never keep the
// channel open: it closes when its link goes, and every receiver then ends.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include "protocol/json.hpp"

namespace orvex::client::runtime_link {

// What the page is shown of one prompt (the "permission_request" event).
struct PermissionPromptPayload {
  std::string prompt_id;
  std::string command_id;
  std::string run_id;
  std::string permission;
  std::string command_type;
  std::optional<std::string> risk_class;
  std::optional<std::string> reason;
  std::optional<std::string> detail;
  std::optional<std::string> command_text;
  std::optional<std::string> cwd;
  std::vector<std::string> paths;

  bool operator==(const PermissionPromptPayload&) const = default;
};

// The event payload: "promptId", "commandId", "runId", "permission",
// "commandType", "riskClass", "reason", "detail", "commandText", "cwd",
// "paths"; absent texts as null.
protocol::Json prompt_payload_json(const PermissionPromptPayload& payload);

inline constexpr std::size_t kPromptSlots = 32;

namespace prompt_receive {
struct Lagged {
  std::uint64_t missed = 0;
};
struct Closed {};
struct TimedOut {};  // the deadline passed or the stop token was raised
}  // namespace prompt_receive

using PromptReceived =
    std::variant<PermissionPromptPayload, prompt_receive::Lagged, prompt_receive::Closed, prompt_receive::TimedOut>;

class PromptBroadcast;

// A receiving end; sees only prompts sent after it subscribed.
class PromptReceiver {
 public:
  PromptReceiver(PromptReceiver&& other) noexcept;
  PromptReceiver& operator=(PromptReceiver&&) = delete;
  PromptReceiver(const PromptReceiver&) = delete;
  ~PromptReceiver();

  // The next prompt; waits until one comes, the channel closes, `deadline`
  // passes (none: no limit) or `stop` is raised.
  PromptReceived receive(std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt,
                         std::stop_token stop = {});

 private:
  friend class PromptBroadcast;
  struct Shared;
  PromptReceiver(std::shared_ptr<Shared> shared, std::uint64_t next);
  std::shared_ptr<Shared> shared_;
  std::uint64_t next_ = 0;
};

class PromptBroadcast {
 public:
  PromptBroadcast();
  ~PromptBroadcast();  // closes the channel
  PromptBroadcast(const PromptBroadcast&) = delete;
  PromptBroadcast& operator=(const PromptBroadcast&) = delete;

  PromptReceiver subscribe();

  // Never waits. Dropped when nobody is subscribed; the oldest kept prompt
  // makes room when the channel is full.
  void send(PermissionPromptPayload payload);

  void close();

 private:
  std::shared_ptr<PromptReceiver::Shared> shared_;
};

}  // namespace orvex::client::runtime_link
