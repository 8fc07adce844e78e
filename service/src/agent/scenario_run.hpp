// One run driven through its scenario, on the calling thread: frames go to
// the run's client, answers come from the client's inbox, progress goes to
// the run record. Ends when the scenario ends, an answer fails or never
// comes, the client stays away too long, or the control is stopped.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "agent_options.hpp"
#include "run_control.hpp"
#include "run_record_writer.hpp"
#include "scenario.hpp"
#include "service_frames.hpp"

namespace orvex::service {

class ScenarioRun {
 public:
  ScenarioRun(ClientLink& clients, RunBook& runs, const AgentOptions& options, RunStart run, RunControl& control);

  void execute();

 private:
  enum class Flow { Next, Ended, Stopped };

  // A frame sent by a step, as later steps refer to it by ref.
  struct Sent {
    AnswerKind kind;
    std::string id;
    std::optional<std::uint64_t> activity;  // sira of its activity step
  };

  void assign_ids(const Scenario& scenario);
  void id_for(const std::string& ref, const std::optional<std::string>& given);
  Flow follow(const Scenario& scenario);
  Flow send(const Json& frame);

  Flow run_step(const CommandStep& step);
  Flow run_step(const RiskQueryStep& step);
  Flow run_step(const BatchStep& step);
  Flow run_step(const CancelStep& step);
  Flow run_step(const ResultQueryStep& step);
  Flow run_step(const AwaitStep& step);
  Flow run_step(const SetStep& step);

  Flow on_answer(const AwaitStep& step, const Sent& sent, const Json& answer);
  Flow on_timeout(const AwaitStep& step);
  void finish_stopped();

  ClientLink& clients_;
  const AgentOptions& options_;
  RunStart run_;
  RunControl& control_;
  RunRecordWriter record_;
  std::unique_ptr<FrameInbox> inbox_;
  std::map<std::string, std::string, std::less<>> ids_;  // ref -> wire id
  std::map<std::string, Sent, std::less<>> sent_;        // ref -> frame sent
  std::set<std::string> in_flight_;                      // commands without a result seen
};

}  // namespace orvex::service
