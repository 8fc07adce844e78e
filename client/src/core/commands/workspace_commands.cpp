/*
 * UI commands that pick, set and clear the runtime workspace folder. Setting and clearing first
 * stop a running runtime child, then change the workspace fields, the remembered folder in the
 * file and the browse registry in one step under both locks. Picking only returns the chosen
 * folder's display text and changes nothing.
 */
#include "commands/answers.hpp"
#include "commands/commands.hpp"
#include "commands/session_end.hpp"
#include "text/unicode.hpp"
#include "workspace/workspace_path.hpp"

namespace orvex::client::commands {
namespace {

constexpr const char* kPickerTitle = "Select Orvex workspace folder";

// Under the save lock and the AppState lock: the workspace, its id, the
// remembered folder (the file's save failure is ignored) and the browse
// registry change together.
template <typename Change>
void change_workspace(ClientCore& core, std::optional<std::string> path, Change finish) {
  // Save lock first, then AppState, the order every writer of the record keeps.
  auto saves = core.config.lock_saves();
  auto state = core.state.lock();
  // The id belonged to the previous folder, so it is dropped whatever the new path is.
  state->workspace_id.reset();
  state->config.runtime_workspace = path ? path_display_text(*path) : std::string();
  state->workspace_path = std::move(path);
  (void)core.config.save(saves, state->config);
  finish(*state);
  // Runs while both locks are still held, so paths listed under the old folder are gone before
  // anyone can see the new workspace.
  clear_listed_paths(core.listed);
}

}  // namespace

UiAnswer pick_workspace_folder(ClientCore& core, const Args&) {
  auto folder = core.picker.pick_folder(kPickerTitle);
  // A cancelled dialog answers null and leaves the state untouched.
  if (!folder) return answer_null();
  return answer_text(path_display_text(*folder));
}

UiAnswer set_workspace(ClientCore& core, const Args& args) {
  // Text of only white space is treated like a cancelled pick, not as a path to validate.
  if (text::trim_unicode_white_space(args.text(0)).empty()) {
    return reject(std::string(workspace_path_error_text(WorkspacePathError::Cancelled)));
  }
  auto checked = validate_workspace_path(args.text(0));
  if (!checked) return reject(std::string(workspace_path_error_text(checked.error())));
  // Stopped before the workspace changes, so the child never runs against the new folder.
  stop_runtime_for_workspace_change(core);
  const std::string shown = path_display_text(*checked);
  change_workspace(core, *checked, [&](AppFields& state) { state.message = "workspace set: " + shown; });
  return answer_snapshot(core);
}

UiAnswer clear_workspace(ClientCore& core, const Args&) {
  stop_runtime_for_workspace_change(core);
  change_workspace(core, std::nullopt, [](AppFields& state) {
    set_status(state, Phase::Idle, false, std::nullopt, "workspace cleared");
  });
  return answer_snapshot(core);
}

}  // namespace orvex::client::commands
