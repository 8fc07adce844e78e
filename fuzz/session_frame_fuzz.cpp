// libFuzzer target: what the client does with the service's WebSocket texts
// on any bytes: reading a frame, judging the first reply after "auth", the
// handlers of every frame type and the command task's checks, against a
// runtime whose answers come from the input too.
// Input: the frame text, optionally followed by "\n--\n" and the text the
// runtime answers with (its risk answer and its command result).
// Nothing throws; an accepted frame writes back as the same value; every
// reply is an object of a known type with "v": 1 that reads back as JSON.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "runtime_link/command_frame.hpp"
#include "session/command_task.hpp"
#include "session/first_reply.hpp"
#include "session/frame_handlers.hpp"
#include "session/frames.hpp"
#include "text/debug_quoted.hpp"

namespace {

using orvex::protocol::Json;
using namespace orvex::client;
using namespace orvex::client::session;

// Answers with the input's runtime text (or fails when there is none) and
// keeps what it was asked.
class InputRuntime : public SessionRuntime {
 public:
  std::optional<Json> answer;
  std::optional<Json> executed;
  bool cached = false;

  std::expected<Json, RuntimeChildError> execute(const std::string& run_id, const std::string& command_id,
                                                 Json request, std::chrono::milliseconds) override {
    executed = std::move(request);
    if (answer) return runtime_link::command_result_frame(*answer, run_id, command_id);
    return std::unexpected(RuntimeChildError{runtime_error::Timeout{}});
  }
  std::optional<Json> lookup_result(const std::string&) override {
    if (!cached) return std::nullopt;
    return Json{{"command_id", "c"}, {"run_id", "r"}, {"success", true}, {"type", "command_result"}, {"v", 1}};
  }
  void cancel(const std::string& command_id) override {
    if (command_id.empty()) std::abort();
  }
  std::expected<Json, RuntimeChildError> risk_query(const Json& query, std::chrono::milliseconds) override {
    if (query.value("kind", Json()) != "risk_query" || !query.at("risk_id").is_string()) std::abort();
    if (answer) return *answer;
    return std::unexpected(RuntimeChildError{runtime_error::Timeout{}});
  }
  void approve_batch(const Json& members) override {
    if (!members.is_array()) std::abort();
  }
};

class InputPrompter : public BatchPrompter {
 public:
  std::optional<std::string> decision;
  std::optional<std::string> ask(const Json&, std::chrono::milliseconds, std::stop_token) override {
    return decision;
  }
};

void check_reply(const Json& reply) {
  static constexpr std::array<std::string_view, 4> kTypes{"command_result", "risk_result", "risk_query_failed",
                                                          "batch_approval_response"};
  if (!reply.is_object() || reply.value("v", Json()) != 1) std::abort();
  const std::string type = frame_type(reply);
  bool known = false;
  for (auto name : kTypes) known = known || type == name;
  if (!known) std::abort();
  auto back = parse_frame(serialize_frame(reply));
  if (!back || frame_type(*back) != type) std::abort();
}

void check_quoted(const std::string& type) {
  const std::string quoted = orvex::text::debug_quoted(type);
  if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') std::abort();
  for (char c : quoted) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string_view runtime_text;
  const bool has_answer = text.find("\n--\n") != std::string_view::npos;
  if (has_answer) {
    const auto split = text.find("\n--\n");
    runtime_text = text.substr(split + 4);
    text = text.substr(0, split);
  }

  IncomingMessage message{IncomingMessage::Kind::Text, std::string(text), std::nullopt};
  const bool authenticated = judge_first_reply(message).has_value();

  auto frame = parse_frame(text);
  if (!frame) {
    if (authenticated) std::abort();
    return 0;
  }
  const std::string type = frame_type(*frame);
  if (authenticated != (type == "auth_ok")) std::abort();
  check_quoted(type);
  auto again = parse_frame(serialize_frame(*frame));
  if (!again || *again != *frame) std::abort();

  InputRuntime runtime;
  if (has_answer) {
    if (auto answer = parse_frame(runtime_text)) runtime.answer = std::move(*answer);
  }
  runtime.cached = size % 2 == 0;
  InputPrompter prompter;
  static constexpr std::array<const char*, 3> kDecisions{"approve", "reject", "later"};
  if (size % 4 != 3) prompter.decision = kDecisions[size % 4];

  if (auto reply = handle_server_frame(*frame, std::chrono::milliseconds(1), runtime, prompter)) check_reply(*reply);

  runtime.executed.reset();
  const Json result = execute_server_command(std::chrono::milliseconds(1), runtime, *frame);
  if (frame_type(result) != "command_result") std::abort();
  check_reply(result);
  if (runtime.executed) {
    if (!runtime.executed->is_object() || runtime.executed->value("kind", Json()) != "request") std::abort();
  } else if (result.value("success", Json()) != false) {
    std::abort();
  }
  return 0;
}
