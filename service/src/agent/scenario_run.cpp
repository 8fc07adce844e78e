/*
 * Drives one run through its chosen scenario, one step after another. execute picks the scenario,
 * opens the client's inbox and fixes every wire id in ids_. follow then sends each step variant to
 * its run_step overload. Steps that send a frame store it in sent_ by ref, and a later await step
 * looks that entry up to match the client's answer. Every step returns a Flow: Next goes on, Ended
 * means the run's outcome is already recorded, and Stopped hands over to finish_stopped.
 */
#include "scenario_run.hpp"

#include <algorithm>

#include "scenario_choice.hpp"

namespace orvex::service {
namespace {

// Fields recorded when an await step runs out of time and gives no on_timeout change of its own.
const Json kClientTimeout = {{"status", "failed"}, {"stop_reason", "client_timeout"}};

}  // namespace

// record_ reads run_.run_id, which works because run_ is declared before record_ and so is moved
// in first.
ScenarioRun::ScenarioRun(ClientLink& clients, RunBook& runs, const AgentOptions& options, RunStart run,
                         RunControl& control)
    : clients_(clients), options_(options), run_(std::move(run)), control_(control), record_(runs, run_.run_id) {}

void ScenarioRun::execute() {
  record_.set({{"status", "running"}, {"orchestration_started", true}});
  // On refusal no inbox is opened and no step runs; the refusal's own stop_reason and summary
  // become the run's outcome.
  std::expected<ChosenScenario, ScenarioRefusal> chosen = choose_scenario(run_, options_.scenarios_folder);
  if (!chosen) {
    record_.set({{"status", "failed"},
                 {"stop_reason", chosen.error().stop_reason},
                 {"result_summary", chosen.error().summary}});
    return;
  }
  inbox_ = clients_.open_inbox(run_.client_id);
  assign_ids(chosen->scenario);
  // Ended needs nothing more here, because the step that ended the run has already closed the
  // record.
  if (follow(chosen->scenario) == Flow::Stopped) finish_stopped();
}

// Wire ids are fixed before the first frame, so a batch can name commands
// sent after it.
void ScenarioRun::assign_ids(const Scenario& scenario) {
  for (const Step& step : scenario.steps) {
    // A step kind may carry an optional id of its own, and ids_ maps its ref to the id that goes
    // on the wire.
    if (const auto* command = std::get_if<CommandStep>(&step)) id_for(command->ref, command->command_id);
    if (const auto* risk = std::get_if<RiskQueryStep>(&step)) id_for(risk->ref, risk->risk_id);
    if (const auto* batch = std::get_if<BatchStep>(&step)) id_for(batch->ref, batch->batch_id);
  }
}

void ScenarioRun::id_for(const std::string& ref, const std::optional<std::string>& given) {
  // try_emplace keeps the first id for a ref that appears twice. Without a given id the wire id is
  // derived from the ref: run "r7" and ref "c1" give "r7-c1".
  ids_.try_emplace(ref, given.value_or(run_.run_id + "-" + ref));
}

ScenarioRun::Flow ScenarioRun::follow(const Scenario& scenario) {
  for (const Step& step : scenario.steps) {
    // The stop is checked before each step, so a cancel arriving mid-step takes effect at the next
    // step boundary or inside a wait.
    if (control_.stopped()) return Flow::Stopped;
    // The generic lambda lets overload resolution pick the run_step that matches the variant's
    // active type.
    const Flow flow = std::visit([this](const auto& each) { return run_step(each); }, step);
    if (flow != Flow::Next) return flow;
  }
  return Flow::Next;  // a cancel after the last step finds the run's outcome recorded already
}

// Sends `frame`, waiting while the client is not connected: the run is
// "awaiting_client" meanwhile and fails when the wait limit passes.
ScenarioRun::Flow ScenarioRun::send(const Json& frame) {
  std::optional<std::uint64_t> waiting;
  const Clock::time_point deadline = Clock::now() + options_.client_wait;
  for (;;) {
    if (control_.stopped()) return Flow::Stopped;
    if (clients_.send_frame(run_.client_id, frame)) {
      // If the client had been awaited, that await step is closed as done and the run goes back to
      // "running".
      if (waiting) record_.mark_step(*waiting, kStepDone, {{"status", "running"}});
      return Flow::Next;
    }
    // Only the first failed send adds the await step; later retries reuse its index.
    if (!waiting) waiting = record_.add_step("await_client", kStepRunning, {{"status", "awaiting_client"}});
    const Clock::time_point now = Clock::now();
    if (now >= deadline) {
      record_.close(kStepFailed, {{"status", "failed"}, {"stop_reason", "client_unavailable"}});
      return Flow::Ended;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    // The extra millisecond makes sure the last sleep passes the deadline even after duration_cast
    // truncates. With client_retry 500 ms and 200 ms left, it sleeps 201 ms, and the next check
    // sees now >= deadline. A false return from sleep_for means the stop interrupted the sleep.
    if (!control_.sleep_for(std::min(options_.client_retry, left + std::chrono::milliseconds(1)))) {
      return Flow::Stopped;
    }
  }
}

ScenarioRun::Flow ScenarioRun::run_step(const CommandStep& step) {
  const std::string& id = ids_.at(step.ref);
  const Flow flow = send(command_frame(run_.run_id, id, step));
  if (flow != Flow::Next) return flow;
  // The command counts as in flight only once its frame has really gone out, so a cancel sends
  // cancel frames only for commands the client received.
  in_flight_.insert(id);
  Sent sent{AnswerKind::CommandResult, id, std::nullopt};
  if (step.activity) sent.activity = record_.add_step(*step.activity, kStepRunning);
  // insert_or_assign makes a reused ref point at its latest send, and that is the one a following
  // await matches against.
  sent_.insert_or_assign(step.ref, sent);
  return Flow::Next;
}

ScenarioRun::Flow ScenarioRun::run_step(const RiskQueryStep& step) {
  const std::string& id = ids_.at(step.ref);
  const Flow flow = send(risk_query_frame(run_.run_id, id, step));
  if (flow == Flow::Next) sent_.insert_or_assign(step.ref, Sent{AnswerKind::Risk, id, std::nullopt});
  return flow;
}

ScenarioRun::Flow ScenarioRun::run_step(const BatchStep& step) {
  // The scenario's members are copied, because the command ids are filled in for this run.
  Json members = step.members;
  for (Json& member : members) {
    const auto ref = member.find("command_ref");
    if (ref == member.end()) continue;
    // Each "command_ref" becomes the wire id fixed by assign_ids, even when that command is sent
    // later. Members without a ref pass through unchanged. at() throws when the ref names no
    // id-bearing step.
    member["command_id"] = ids_.at(ref->get<std::string>());
    member.erase("command_ref");
  }
  const std::string& id = ids_.at(step.ref);
  const Flow flow = send(batch_approval_request_frame(run_.run_id, id, std::move(members)));
  if (flow == Flow::Next) sent_.insert_or_assign(step.ref, Sent{AnswerKind::BatchDecision, id, std::nullopt});
  return flow;
}

ScenarioRun::Flow ScenarioRun::run_step(const CancelStep& step) {
  return send(cancel_frame(run_.run_id, ids_.at(step.ref)));
}

ScenarioRun::Flow ScenarioRun::run_step(const ResultQueryStep& step) {
  return send(result_query_frame(run_.run_id, ids_.at(step.ref)));
}

ScenarioRun::Flow ScenarioRun::run_step(const AwaitStep& step) {
  // at() throws if no earlier step sent a frame under this ref.
  const Sent& sent = sent_.at(step.ref);
  // A step's own timeout wins; otherwise options_.answer_wait applies.
  const Clock::time_point deadline = Clock::now() + step.timeout.value_or(options_.answer_wait);
  const auto match = [&sent](const Json& frame) { return answers(sent.kind, sent.id, frame); };
  // The wait ends on a matching frame, the deadline or the stop flag. Without an inbox there is no
  // answer, and the step falls to the stop check or the timeout.
  std::optional<Json> answer = inbox_ ? inbox_->await(match, deadline, control_.flag()) : std::nullopt;
  if (answer) return on_answer(step, sent, *answer);
  // A wait cut short by a stop must not be taken for a timeout.
  if (control_.stopped()) return Flow::Stopped;
  return on_timeout(step);
}

ScenarioRun::Flow ScenarioRun::run_step(const SetStep& step) {
  record_.apply(step.change);
  return Flow::Next;
}

ScenarioRun::Flow ScenarioRun::on_answer(const AwaitStep& step, const Sent& sent, const Json& answer) {
  // The result has been seen, so a later cancel no longer sends a cancel frame for this command.
  if (sent.kind == AnswerKind::CommandResult) in_flight_.erase(sent.id);
  const bool failure = answer_is_failure(sent.kind, answer);
  Json fields = Json::object();
  // verification_state is written only for await steps that ask for verification.
  if (step.verification) fields["verification_state"] = failure ? "failure" : "success";
  if (sent.activity) {
    // With an activity step, the fields go onto that step, which is marked failed or done to match
    // the answer. Without one, any fields go onto the run itself.
    record_.mark_step(*sent.activity, failure ? kStepFailed : kStepDone, std::move(fields));
  } else if (!fields.empty()) {
    record_.set(fields);
  }
  // A failed answer with no on_failure change is recorded but does not end the run; the scenario
  // goes on.
  if (!failure || !step.on_failure) return Flow::Next;
  // Open steps are closed as failed before the scenario's change is applied, so that change
  // decides the final status.
  record_.close(kStepFailed, Json::object());
  record_.apply(*step.on_failure);
  return Flow::Ended;
}

// The awaited step is still running, so closing the open steps marks it too.
ScenarioRun::Flow ScenarioRun::on_timeout(const AwaitStep& step) {
  if (!step.on_timeout) {
    record_.close(kStepFailed, kClientTimeout);
    return Flow::Ended;
  }
  // The record is left to the scenario's on_timeout change instead of kClientTimeout.
  record_.close(kStepFailed, Json::object());
  record_.apply(*step.on_timeout);
  return Flow::Ended;
}

// A cancel stops the commands in flight and ends the run "cancelled"; the
// agent's shutdown leaves the client alone and fails the run.
void ScenarioRun::finish_stopped() {
  if (control_.cause() == StopCause::Cancel) {
    // Cancel frames go out once, without waiting for the client; a failed send is ignored.
    for (const std::string& id : in_flight_) clients_.send_frame(run_.client_id, cancel_frame(run_.run_id, id));
    // Open steps are closed as cancelled first, then a finished "cancel" step records the run's
    // cancelled outcome.
    record_.close(kStepCancelled, Json::object());
    record_.add_step("cancel", kStepDone,
                     {{"status", "cancelled"}, {"stop_reason", "user_cancelled"}, {"cancel_requested", true}});
    return;
  }
  record_.close(kStepCancelled, {{"status", "failed"}, {"stop_reason", "service_stopped"}});
}

}  // namespace orvex::service
