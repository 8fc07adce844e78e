/*
 * Runs each started run on its own thread and keeps one ActiveRun per run id in active_, guarded
 * by mutex_. A run's thread drives a ScenarioRun, then sets finished under the run's own mutex and
 * signals ended. reap_finished joins and drops runs marked finished; start, cancel and active_runs
 * each call it with mutex_ held. cancel signals the run's control and waits a bounded time, and
 * the destructor stops every run with the Shutdown cause before joining all of them.
 */
#include "scripted_agent.hpp"

#include <system_error>

#include "scenario_run.hpp"

namespace orvex::service {

ScriptedAgent::ScriptedAgent(ClientLink& clients, RunBook& runs, AgentOptions options)
    : clients_(clients), runs_(runs), options_(std::move(options)) {}

ScriptedAgent::~ScriptedAgent() {
  std::map<std::string, std::shared_ptr<ActiveRun>> active;
  {
    const std::lock_guard lock(mutex_);
    // The map is swapped out under the lock, so the joins below happen without holding mutex_.
    active.swap(active_);
  }
  // All runs are signalled before any join, so they wind down together rather than one after
  // another.
  for (auto& [run_id, run] : active) run->control.stop(StopCause::Shutdown);
  for (auto& [run_id, run] : active) run->thread.join();
}

void ScriptedAgent::start(const RunStart& run) {
  {
    const std::lock_guard lock(mutex_);
    reap_finished();
    // A second start for the same run id is ignored.
    if (active_.contains(run.run_id)) return;
    if (active_.size() < options_.max_active_runs && launch(run)) return;
  }
  // Reached when the limit is hit or no thread could be started. The run book is updated after
  // mutex_ is released.
  runs_.update_run(run.run_id, {{"status", "failed"},
                                {"stop_reason", "agent_busy"},
                                {"result_summary", "Too many runs are active; try again later."}});
}

bool ScriptedAgent::launch(const RunStart& run) {
  // Shared ownership lets cancel keep the ActiveRun after releasing mutex_. The thread's reference
  // to self stays valid because the map entry, or the destructor's local map, holds it until the
  // join.
  auto active = std::make_shared<ActiveRun>();
  ActiveRun& self = *active;
  try {
    // run is captured by value, so the thread keeps its own copy after start returns.
    self.thread = std::thread([this, &self, run] {
      ScenarioRun(clients_, runs_, options_, run, self.control).execute();
      {
        const std::lock_guard lock(self.mutex);
        self.finished = true;
      }
      self.ended.notify_all();
    });
  } catch (const std::system_error&) {
    // std::thread throws std::system_error when the thread cannot be created.
    return false;  // no thread to be had: the run fails like one beyond the limit
  }
  active_.emplace(run.run_id, std::move(active));
  return true;
}

void ScriptedAgent::cancel(const std::string& run_id) {
  std::shared_ptr<ActiveRun> run;
  {
    const std::lock_guard lock(mutex_);
    const auto found = active_.find(run_id);
    if (found == active_.end()) return;
    run = found->second;
  }
  run->control.stop(StopCause::Cancel);
  {
    std::unique_lock lock(run->mutex);
    // The predicate guards against spurious wakeups. After cancel_wait the wait gives up even if
    // the run has not finished, and the run then stays in active_.
    run->ended.wait_for(lock, options_.cancel_wait, [&run] { return run->finished; });
  }
  const std::lock_guard lock(mutex_);
  reap_finished();
}

std::size_t ScriptedAgent::active_runs() {
  const std::lock_guard lock(mutex_);
  reap_finished();
  return active_.size();
}

bool ScriptedAgent::ActiveRun::is_finished() {
  const std::lock_guard lock(mutex);
  return finished;
}

// A finished thread has returned from its body, so joining it is immediate.
void ScriptedAgent::reap_finished() {
  for (auto entry = active_.begin(); entry != active_.end();) {
    if (entry->second->is_finished()) {
      // The join is quick because finished is set as the last step of the thread body.
      entry->second->thread.join();
      entry = active_.erase(entry);
    } else {
      ++entry;
    }
  }
}

}  // namespace orvex::service
