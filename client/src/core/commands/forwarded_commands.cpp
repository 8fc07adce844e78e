/*
 * Hands each command's arguments, in order, to the session or account flow. On success it answers
 * with a fresh snapshot, and on failure it rejects with the flow's error. The two draft commands
 * instead answer with the flow's own value.
 */
#include "commands/answers.hpp"
#include "commands/commands.hpp"

namespace orvex::client::commands {

UiAnswer connect_ws(ClientCore& core, const Args&) {
  return answer_flow(core, core.session.connect_session(core.state));
}

UiAnswer register_account(ClientCore& core, const Args& args) {
  return answer_flow(core, core.account.register_account(core.state, args.text(0), args.text(1)));
}

UiAnswer register_login_create(ClientCore& core, const Args& args) {
  // Sign-in goes through the account flow with a fixed status text as its third argument.
  return answer_flow(core, core.account.sign_in(core.state, args.text(0), args.text(1), "oturum açıldı"));
}

UiAnswer confirm_email_verification_code(ClientCore& core, const Args& args) {
  return answer_flow(core, core.account.confirm_email_verification_code(core.state, args.text(0)));
}

UiAnswer start_run(ClientCore& core, const Args& args) {
  // No second value is passed, unlike start_agent_task, which forwards an optional second
  // argument.
  return answer_flow(core, core.account.start_run_core(core.state, args.text(0), std::nullopt));
}

UiAnswer start_agent_task(ClientCore& core, const Args& args) {
  return answer_flow(core, core.account.start_agent_task(core.state, args.text(0), args.optional_text(1)));
}

UiAnswer draft_learning_episode(ClientCore& core, const Args&) {
  auto draft = core.account.draft_learning_episode(core.state);
  if (!draft) return reject(draft.error());
  // The draft is returned as the answer as it comes, not wrapped as a JSON string.
  return *draft;
}

UiAnswer read_candidate_file_draft(ClientCore& core, const Args& args) {
  auto text = core.account.read_candidate_file_draft(core.state, args.text(0));
  if (!text) return reject(text.error());
  // The file text is wrapped as a JSON string.
  return answer_text(*text);
}

UiAnswer create_learning_candidate(ClientCore& core, const Args& args) {
  // Argument 3 is taken with value() and argument 4 may be absent; the first three are texts.
  CandidateInput input{args.text(0), args.text(1), args.text(2), args.value(3), args.optional_text(4)};
  return answer_flow(core, core.account.create_learning_candidate(core.state, input));
}

}  // namespace orvex::client::commands
