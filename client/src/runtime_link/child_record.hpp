// The state of one runtime child and of every conversation with it. One
// record per started child; a new start builds a fresh one. Every field is
// read and written under the link's child lock.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/child_process.hpp"
#include "ports/runtime_link.hpp"
#include "protocol/json.hpp"
#include "runtime_link/one_shot.hpp"
#include "runtime_link/stdin_writer.hpp"

namespace orvex::client::runtime_link {

using RuntimeAnswer = std::expected<protocol::Json, RuntimeChildError>;
using AnswerChannel = OneShot<RuntimeAnswer>;

struct OpenPrompt {
  std::string prompt_id;
  std::string command_id;
  std::string run_id;

  bool operator==(const OpenPrompt&) const = default;
};

// One entry of the result cache.
struct CommandOutcome {
  std::string run_id;
  std::string command_id;
  protocol::Json frame;  // the command_result frame
};

struct ChildRecord {
  std::optional<orvex::platform::ChildHandle> process;
  std::shared_ptr<StdinWriter> stdin_writer;
  bool ready = false;
  bool exited = false;
  std::optional<std::string> active_command_id;
  std::optional<std::string> active_run_id;
  std::optional<OpenPrompt> open_prompt;
  std::optional<std::string> last_stdout_error;
  std::unordered_map<std::string, AnswerChannel::Sender> pending_requests;
  std::unordered_map<std::string, AnswerChannel::Sender> pending_risks;
  std::unordered_set<std::string> retired_risk_ids;
  // Only commands of the service's command frames; the client's own browse
  // commands are never cached, so the service cannot read them back.
  std::unordered_map<std::string, CommandOutcome> result_cache;
  std::vector<protocol::Json> approved_members;
  std::uint64_t approved_cursor = 0;
};

// Completes every waiter of `waiters` with Closed and empties it.
void fail_all_closed(std::unordered_map<std::string, AnswerChannel::Sender>& waiters);

}  // namespace orvex::client::runtime_link
