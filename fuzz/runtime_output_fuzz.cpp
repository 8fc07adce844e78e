// libFuzzer target: the runtime's output lines as the runtime link routes
// them, on any bytes: one line per input line, against a child record with
// requests and a risk query waiting, a run active and a batch approved, then
// the end of the output. Each answered request also becomes the service's
// command_result frame.
// Nothing throws; a request or risk waiter is completed only by its own
// answer; a prompt is broadcast only when none is open and then becomes the
// open one; an automatic answer allows exactly the approved member at the
// cursor; at the end every waiter is closed and no prompt is open.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/json_reader.hpp"
#include "runtime_link/child_readers.hpp"
#include "runtime_link/command_frame.hpp"

namespace {

using namespace orvex::client;
using namespace orvex::client::runtime_link;
using orvex::protocol::Json;

void require(bool promise) {
  if (!promise) std::abort();
}

struct Waiter {
  std::string id;
  AnswerChannel::Receiver receiver;
  bool done = false;
};

Waiter wait_for(std::unordered_map<std::string, AnswerChannel::Sender>& waiters, std::string id) {
  auto [sender, receiver] = AnswerChannel::make();
  waiters.emplace(id, std::move(sender));
  return {std::move(id), std::move(receiver)};
}

// Collects what reached the waiters since the last look.
void collect(std::vector<Waiter>& waiters, const char* kind, const char* key, bool closed) {
  for (auto& waiter : waiters) {
    if (waiter.done) continue;
    std::optional<RuntimeAnswer> answer;
    const auto outcome = waiter.receiver.wait_until(std::chrono::steady_clock::now(), answer);
    if (outcome == AnswerChannel::Outcome::DeadlinePassed) {
      require(!closed);
      continue;
    }
    require(outcome == AnswerChannel::Outcome::Value && answer);
    waiter.done = true;
    if (!*answer) {
      require(closed);
      continue;
    }
    const Json& line = **answer;
    require(line.value("kind", Json()) == kind && line.value(key, Json()) == waiter.id);
    const Json frame = command_result_frame(line, "run_1", "cmd_1");
    require(frame.value("type", Json()) == "command_result" && frame.at("success").is_boolean());
    (void)frame.dump(-1, ' ', false, Json::error_handler_t::strict);
  }
}

Json approved_member(const char* id, const char* type, const char* text, std::vector<std::string> paths) {
  return {{"command_id", id}, {"command_type", type}, {"command_text", text}, {"target_paths", paths}};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  ChildRecord child;
  PromptBroadcast prompts;
  PromptReceiver receiver = prompts.subscribe();
  child.active_run_id = "run_1";
  child.approved_members = {approved_member("c1", "file.write", "", {"a.txt"}),
                            approved_member("c2", "terminal.run", "ls", {}),
                            approved_member("c3", "process.start", "sleep 1", {"x", "y"})};
  std::vector<Waiter> requests;
  requests.push_back(wait_for(child.pending_requests, "req_1"));
  requests.push_back(wait_for(child.pending_requests, "req_2"));
  std::vector<Waiter> risks;
  risks.push_back(wait_for(child.pending_risks, "risk_1"));

  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);

    const bool was_open = child.open_prompt.has_value();
    const auto cursor = child.approved_cursor;
    const Json at_cursor = cursor < child.approved_members.size() ? child.approved_members[cursor] : Json();
    const std::size_t requests_waiting = child.pending_requests.size();
    const std::size_t risks_waiting = child.pending_risks.size();
    auto answer = route_stdout_line(line, child, prompts);
    if (answer) {
      auto written = orvex::protocol::read_json(*answer, 8);
      require(written && written->value("kind", Json()) == "permission_response");
      require(written->value("decision", Json()) == "allow_once" && written->value("run_id", Json()) == "run_1");
      require(child.approved_cursor == cursor + 1 && at_cursor.is_object());
      require(at_cursor.value("command_id", Json()) == written->value("command_id", Json()));
      require(child.open_prompt.has_value() == was_open);
    }
    auto prompt = receiver.receive(std::chrono::steady_clock::now());
    if (auto* payload = std::get_if<PermissionPromptPayload>(&prompt)) {
      require(!answer && !was_open && child.open_prompt);
      require(child.open_prompt->prompt_id == payload->prompt_id && !payload->prompt_id.empty());
      require(child.open_prompt->command_id == payload->command_id && !payload->command_id.empty());
      (void)prompt_payload_json(*payload).dump(-1, ' ', false, Json::error_handler_t::strict);
    } else {
      require(std::holds_alternative<prompt_receive::TimedOut>(prompt));
      require(child.open_prompt.has_value() == was_open);
    }
    if (child.pending_requests.size() != requests_waiting) collect(requests, "response", "request_id", false);
    if (child.pending_risks.size() != risks_waiting) collect(risks, "risk_result", "risk_id", false);
  }
  collect(requests, "response", "request_id", false);
  collect(risks, "risk_result", "risk_id", false);

  mark_stdout_ended(child);
  require(child.exited && !child.ready && !child.open_prompt && !child.active_run_id);
  require(child.pending_requests.empty() && child.pending_risks.empty());
  collect(requests, "response", "request_id", true);
  collect(risks, "risk_result", "risk_id", true);
  return 0;
}
