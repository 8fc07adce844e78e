// The scripted agent: drives each run through a scenario on a thread of its
// own. Which scenario a run follows is decided by its message (see
// scenario_name.hpp: "scenario:NAME" or a first word naming a scenario; else
// "ask" for "ask_task" runs and "demo" for the others); the scenario format
// is described in scenario_parse.hpp, the built-ins in builtin_scenarios.hpp.
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "agent_options.hpp"
#include "agent_ports.hpp"
#include "run_control.hpp"

namespace orvex::service {

class ScriptedAgent final : public RunDriver {
 public:
  ScriptedAgent(ClientLink& clients, RunBook& runs, AgentOptions options);
  // Stops every active run (each ends "failed", "service_stopped") and joins
  // its thread. The client link and run book must outlive the agent.
  ~ScriptedAgent() override;

  ScriptedAgent(const ScriptedAgent&) = delete;
  ScriptedAgent& operator=(const ScriptedAgent&) = delete;

  // A run already being driven is not started twice; beyond
  // `max_active_runs` the run fails at once ("agent_busy").
  void start(const RunStart& run) override;
  // Waits, at most `cancel_wait`, until the run has ended "cancelled", which
  // the stop signal makes quick; a run that is not active is left alone.
  void cancel(const std::string& run_id) override;

  // Runs whose thread has not finished yet.
  std::size_t active_runs();

 private:
  struct ActiveRun {
    RunControl control;
    std::mutex mutex;
    std::condition_variable ended;
    bool finished = false;  // under mutex
    std::thread thread;
    bool is_finished();
  };

  // Both with mutex_ held.
  bool launch(const RunStart& run);
  void reap_finished();

  ClientLink& clients_;
  RunBook& runs_;
  const AgentOptions options_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<ActiveRun>> active_;
};

}  // namespace orvex::service
