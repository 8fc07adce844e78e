// The bodies of the UI commands, each given the core and its taken arguments.
#pragma once

#include "client_core.hpp"
#include "dispatch/command_args.hpp"
#include "dispatch/ui_answer.hpp"

namespace orvex::client::commands {

using Args = TakenArgs;

// Settings and the device credential.
UiAnswer get_status(ClientCore& core, const Args& args);
UiAnswer get_config(ClientCore& core, const Args& args);
UiAnswer save_preferences(ClientCore& core, const Args& args);
UiAnswer import_credential(ClientCore& core, const Args& args);
UiAnswer clear_vault_credential(ClientCore& core, const Args& args);

// Calls to the service made here.
UiAnswer check_health(ClientCore& core, const Args& args);
UiAnswer request_email_verification_code(ClientCore& core, const Args& args);
UiAnswer refresh_run(ClientCore& core, const Args& args);
UiAnswer cancel_run(ClientCore& core, const Args& args);
UiAnswer clear_server_conversation(ClientCore& core, const Args& args);

// Bodies that live with the session, account, run and learning code.
UiAnswer connect_ws(ClientCore& core, const Args& args);
UiAnswer register_account(ClientCore& core, const Args& args);
UiAnswer register_login_create(ClientCore& core, const Args& args);
UiAnswer confirm_email_verification_code(ClientCore& core, const Args& args);
UiAnswer start_run(ClientCore& core, const Args& args);
UiAnswer start_agent_task(ClientCore& core, const Args& args);
UiAnswer draft_learning_episode(ClientCore& core, const Args& args);
UiAnswer read_candidate_file_draft(ClientCore& core, const Args& args);
UiAnswer create_learning_candidate(ClientCore& core, const Args& args);

// The workspace.
UiAnswer pick_workspace_folder(ClientCore& core, const Args& args);
UiAnswer set_workspace(ClientCore& core, const Args& args);
UiAnswer clear_workspace(ClientCore& core, const Args& args);

// Answers to the runtime and the session, and disconnecting.
UiAnswer respond_permission(ClientCore& core, const Args& args);
UiAnswer respond_batch(ClientCore& core, const Args& args);
UiAnswer disconnect_ws(ClientCore& core, const Args& args);

// Browsing.
UiAnswer desktop_list(ClientCore& core, const Args& args);
UiAnswer desktop_read(ClientCore& core, const Args& args);
UiAnswer desktop_write(ClientCore& core, const Args& args);

}  // namespace orvex::client::commands
