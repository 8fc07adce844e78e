/*
 * Starts agent runs. start_agent_task maps a mode to a start action and hands it to
 * start_run_core. That checks the task text, phase and workspace, registers the workspace when no
 * id is stored, posts the run and writes the queued view. The state lock is held only briefly, and
 * call_inputs copies what a request needs, so the state can change while a request is out. Because
 * of that, register_workspace checks the folder again before storing the id.
 */
#include "cloud/runs/run_start.hpp"

#include "cloud/reply_bodies.hpp"
#include "cloud/runs/run_view_update.hpp"
#include "text/unicode.hpp"

namespace orvex::client::cloud {
namespace {

using protocol::Json;

// A copy of the state's request inputs, taken under one lock so the values agree with each other.
struct CallInputs {
  std::string base_url;
  std::optional<std::string> token;
  std::optional<std::string> client_id;
  std::optional<std::string> workspace_path;
  std::optional<std::string> workspace_id;
};

CallInputs call_inputs(AppState& state) {
  auto s = state.lock();
  return {s->config.server_base_url, s->session_token, s->client_id, s->workspace_path, s->workspace_id};
}

// A fetch failure becomes service error text directly; a body the reader refuses is wrapped with
// bad_response first, so both kinds reach the caller as one string.
template <typename Read>
auto post_and_decode(const ServiceRequest& request, std::string_view status_template, const ServiceLimits& limits,
                     Read read) -> decltype(read(std::string_view())) {
  auto body = fetch_body(request, status_template, StatusForm::NumberAndReason, limits);
  if (!body) return std::unexpected(service_error_text(body.error()));
  auto record = read(*body);
  if (!record) return std::unexpected(service_error_text(bad_response(record.error())));
  return record;
}

// Registers the workspace and answers its id. The id is stored only while
// the same folder is still selected without an id: a folder picked
// meanwhile is registered by its own first run.
std::expected<std::string, std::string> register_workspace(AppState& state, const ServiceLimits& limits) {
  const CallInputs inputs = call_inputs(state);
  if (!inputs.token) return std::unexpected("login required before workspace register");
  // With no folder selected, the service is given the fixed name "local-workspace".
  const std::string name = inputs.workspace_path ? workspace_display_name(*inputs.workspace_path) : "local-workspace";
  ServiceRequest request{HttpMethod::Post, inputs.base_url, "/v1/workspaces", inputs.token,
                         Json{{"display_name", name}}};
  auto id = post_and_decode(request, "create workspace status {}", limits, read_workspace_id);
  if (!id) return id;
  auto s = state.lock();
  // Stored only if the same folder is still selected and no id arrived meanwhile; otherwise the id
  // is still answered for this run.
  if (s->workspace_path == inputs.workspace_path && !s->workspace_id) s->workspace_id = *id;
  return id;
}

// Starts from a fresh view, so fields from a previous run do not carry over; both labels show the
// no-label mark until the run is read.
RunView queued_view(const CreatedRun& run, std::string task, const std::optional<std::string>& start_action) {
  RunView view;
  view.run_id = run.run_id;
  view.status = run.status;
  view.task_message = std::move(task);
  view.start_action = start_action;
  view.verification_label = std::string(kNoLabel);
  view.file_label = std::string(kNoLabel);
  return view;
}

}  // namespace

// The mode is trimmed, then compared exactly: " ask " gives "ask_task", but "Ask" fails.
std::expected<std::string, std::string> start_action_of_mode(const std::optional<std::string>& mode) {
  const std::string_view trimmed = mode ? text::trim_unicode_white_space(*mode) : std::string_view();
  if (trimmed.empty() || trimmed == "agent") return std::string("agent_task");
  if (trimmed == "ask") return std::string("ask_task");
  return std::unexpected("invalid interaction mode: " + std::string(trimmed));
}

std::string workspace_display_name(std::string_view path) {
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return "local-workspace";
  return text::utf8_lossy(name);
}

FlowResult start_run_core(AppState& state, const std::string& message, const std::optional<std::string>& start_action,
                          const ServiceLimits& limits) {
  // The trimmed text is both checked and sent, so surrounding white space never reaches the
  // service.
  const std::string task(text::trim_unicode_white_space(message));
  if (task.empty()) return std::unexpected("task text required (Q1)");
  {
    auto s = state.lock();
    if (s->phase != Phase::Connected) return std::unexpected("not connected — auth_ok required");
    if (!s->workspace_path) return std::unexpected("workspace required before start");
  }
  std::optional<std::string> registered;
  // Registration is only attempted when no id is stored; an error here ends the start before any
  // run is created.
  if (!state.lock()->workspace_id) {
    auto id = register_workspace(state, limits);
    if (!id) return std::unexpected(id.error());
    registered = std::move(*id);
  }

  const CallInputs inputs = call_inputs(state);
  if (!inputs.token) return std::unexpected("no USER_SESSION");
  if (!inputs.client_id) return std::unexpected("no client_id");
  // A stored id is preferred; the freshly registered id is used when the folder changed meanwhile
  // and the id was not stored.
  const std::string workspace_id = inputs.workspace_id ? *inputs.workspace_id : registered.value_or("");
  Json body{{"client_id", *inputs.client_id}, {"message", task}, {"workspace_id", workspace_id}};
  if (start_action) body["start_action"] = *start_action;
  ServiceRequest request{HttpMethod::Post, inputs.base_url, "/v1/agent/runs", inputs.token, std::move(body)};
  auto run = post_and_decode(request, "create run status {}", limits, read_created_run);
  if (!run) return std::unexpected(run.error());

  // Only the run view and the message are written; both are replaced under one lock.
  auto s = state.lock();
  s->run = queued_view(*run, task, start_action);
  s->message = "run queued " + run->run_id;
  return {};
}

FlowResult start_agent_task(AppState& state, const std::string& message, const std::optional<std::string>& mode,
                            const ServiceLimits& limits) {
  auto action = start_action_of_mode(mode);
  if (!action) return std::unexpected(action.error());
  return start_run_core(state, message, *action, limits);
}

}  // namespace orvex::client::cloud
