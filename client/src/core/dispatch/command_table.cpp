/*
 * Maps each UI command name to its run mode, argument specs and handler. Specs are listed in the
 * order handlers read them by index: save_preferences reads text(0) as serverBaseUrl and text(1)
 * as envLabel. Lookup is a linear scan by exact name.
 */
#include "dispatch/command_table.hpp"

#include "commands/commands.hpp"

namespace orvex::client {
namespace {

namespace c = commands;
// Single-letter aliases keep the table rows short: S and A are run modes, T, O and V argument
// kinds.
constexpr auto S = RunMode::Sync;
constexpr auto A = RunMode::Async;
constexpr auto T = ArgKind::Text;
constexpr auto O = ArgKind::OptionalText;
constexpr auto V = ArgKind::AnyValue;

const std::vector<CommandSpec>& table() {
  // A function-local static, built once on first use, with initialization that C++ makes
  // thread-safe.
  static const std::vector<CommandSpec> specs = {
      {"get_status", S, {}, c::get_status},
      {"get_config", S, {}, c::get_config},
      {"save_preferences", S, {{"serverBaseUrl", T}, {"envLabel", T}}, c::save_preferences},
      {"check_health", S, {}, c::check_health},
      {"connect_ws", A, {}, c::connect_ws},
      {"disconnect_ws", A, {}, c::disconnect_ws},
      {"import_credential", S, {{"clientId", T}, {"credential", T}}, c::import_credential},
      {"clear_vault_credential", S, {}, c::clear_vault_credential},
      {"register_account", S, {{"email", T}, {"password", T}}, c::register_account},
      {"register_login_create", S, {{"email", T}, {"password", T}}, c::register_login_create},
      {"request_email_verification_code", S, {}, c::request_email_verification_code},
      {"confirm_email_verification_code", S, {{"code", T}}, c::confirm_email_verification_code},
      {"pick_workspace_folder", S, {}, c::pick_workspace_folder},
      {"set_workspace", S, {{"path", T}}, c::set_workspace},
      {"clear_workspace", S, {}, c::clear_workspace},
      {"start_run", S, {{"message", T}}, c::start_run},
      {"start_agent_task", S, {{"message", T}, {"mode", O}}, c::start_agent_task},
      {"refresh_run", S, {}, c::refresh_run},
      {"cancel_run", S, {}, c::cancel_run},
      {"clear_server_conversation", S, {}, c::clear_server_conversation},
      {"respond_permission", A, {{"promptId", T}, {"commandId", T}, {"runId", T}, {"decision", T}},
       c::respond_permission},
      {"respond_batch", A, {{"decision", T}}, c::respond_batch},
      {"desktop_list", A, {{"path", T}}, c::desktop_list},
      {"desktop_read", A, {{"path", T}}, c::desktop_read},
      {"desktop_write", A, {{"path", T}, {"content", T}}, c::desktop_write},
      {"draft_learning_episode", S, {}, c::draft_learning_episode},
      {"read_candidate_file_draft", S, {{"relativePath", T}}, c::read_candidate_file_draft},
      {"create_learning_candidate", S,
       {{"purpose", T}, {"modelInput", T}, {"expectedOutput", T}, {"episode", V}, {"userSignal", O}},
       c::create_learning_candidate},
  };
  return specs;
}

}  // namespace

std::span<const CommandSpec> command_table() { return table(); }

const CommandSpec* find_command(std::string_view name) {
  for (const auto& spec : table()) {
    // Exact, case-sensitive match on the first entry found; an unknown name yields null.
    if (spec.name == name) return &spec;
  }
  return nullptr;
}

}  // namespace orvex::client
