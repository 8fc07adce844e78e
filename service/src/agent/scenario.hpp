// A scenario: the steps the scripted agent takes for one run, as read from a
// scenario file or a built-in text. Steps name each other by "ref"; the wire
// ids (command_id, risk_id, batch_id) are derived from the run at run time.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "agent_ports.hpp"

namespace orvex::service {

// An activity step of the run record, added or (same "ad") updated.
struct ActivityChange {
  std::string ad;
  std::string durum;
};

// Top-level keys of the run record a step sets, plus an activity step.
struct RecordChange {
  Json fields = Json::object();  // status, result_summary, file_path, verification_state, stop_reason
  std::optional<ActivityChange> activity;
};

struct CommandStep {
  std::string ref;
  std::optional<std::string> command_id;  // generated from the run and ref when absent
  std::string command_type;               // one of the twelve command types
  Json params = Json::object();
  std::optional<std::uint64_t> timeout_ms;
  std::optional<std::string> activity;    // the "ad" of its activity step; none: no step
};

struct RiskQueryStep {
  std::string ref;
  std::optional<std::string> risk_id;
  std::string command_type;
  std::string command_text;
};

struct BatchStep {
  std::string ref;
  std::optional<std::string> batch_id;
  Json members = Json::array();  // a member's "command_ref" becomes the "command_id" of that command
};

// Sends a WebSocket "cancel" for a command sent earlier.
struct CancelStep {
  std::string ref;
};

// Asks for a command's result again; await the command's ref for the answer.
struct ResultQueryStep {
  std::string ref;
};

// Waits for the client's answer to the frame sent by step `ref`.
struct AwaitStep {
  std::string ref;
  std::optional<std::chrono::milliseconds> timeout;  // the agent's answer wait when absent
  std::optional<RecordChange> on_failure;  // set and end the run when the answer is a failure
  std::optional<RecordChange> on_timeout;  // replaces the default ("failed", "client_timeout")
  bool verification = false;               // verification_state follows the answer
};

struct SetStep {
  RecordChange change;
};

using Step = std::variant<CommandStep, RiskQueryStep, BatchStep, CancelStep, ResultQueryStep, AwaitStep, SetStep>;

struct Scenario {
  std::vector<Step> steps;
};

}  // namespace orvex::service
