/*
 * Builds a learning episode draft from the current run and its workspace and serializes it as
 * JSON. draft_inputs copies what is needed under one state lock; build_episode_draft then opens
 * the canonical workspace root, walks it, sorts the walked tree, and fills the artifacts with the
 * run's own file first and then the walk's candidates by priority, before writing the outcome
 * line. episode_draft_json emits its keys in a fixed insertion order.
 */
#include "cloud/learning/episode_draft.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cstring>
#include <set>

#include <nlohmann/json.hpp>

#include "cloud/learning/path_forms.hpp"
#include "cloud/learning/secret_files.hpp"
#include "platform/fd_path.hpp"
#include "platform/unique_fd.hpp"
#include "text/truncate_chars.hpp"
#include "text/unicode.hpp"

namespace orvex::client::cloud {
namespace {

using Ordered = nlohmann::ordered_json;

// The run's own file leads the artifacts when it lies below the root by its
// text and is no credential file.
void take_run_file(int root_fd, const std::optional<std::string>& file_path, const DraftLimits& limits,
                   EpisodeDraft& draft, std::set<std::string>& taken) {
  if (!file_path) return;
  const std::string_view trimmed = text::trim_unicode_white_space(*file_path);
  if (trimmed.empty() || !stays_inside_by_text(trimmed)) return;
  const std::string relative = with_forward_slashes(trimmed);
  if (is_secret_bearing(relative)) return;
  auto content = read_head_bounded(root_fd, relative, limits.artifact);
  if (!content) return;
  draft.artifacts.push_back({relative, std::move(*content)});
  // The run file is taken before any limit check and is recorded in `taken` by its relative form.
  taken.insert(relative);
}

void take_candidates(int root_fd, std::vector<WalkedFile>& candidates, const DraftLimits& limits,
                     EpisodeDraft& draft, std::set<std::string>& taken) {
  // Ties on priority fall back to the display path, so the order is total and does not depend on
  // the walk's order.
  std::stable_sort(candidates.begin(), candidates.end(), [](const WalkedFile& a, const WalkedFile& b) {
    return a.priority != b.priority ? a.priority < b.priority : a.display < b.display;
  });
  for (const auto& file : candidates) {
    // The limit counts the run file too: with max_artifacts 3 and the run file taken, at most two
    // candidates follow. A file that cannot be read is skipped without using a slot.
    if (draft.artifacts.size() >= limits.max_artifacts) return;
    if (taken.contains(file.display) || is_secret_bearing(file.relative)) continue;
    auto content = read_head_bounded(root_fd, file.relative, limits.artifact);
    if (!content) continue;
    draft.artifacts.push_back({file.display, std::move(*content)});
    taken.insert(file.display);
  }
}

std::string outcome_line(const EpisodeDraft& draft, const std::optional<std::string>& task_message,
                         const DraftLimits& limits) {
  // A non-empty tree always decides the line, giving the path and artifact counts; the task text
  // is used only when the walk found nothing.
  if (!draft.tree.empty()) {
    return "Workspace’te " + std::to_string(draft.tree.size()) + " yol; " + std::to_string(draft.artifacts.size()) +
           " dosya içeriği taslakta.";
  }
  const std::string_view task = task_message ? text::trim_unicode_white_space(*task_message) : std::string_view();
  if (!task.empty()) return "Görev tamamlandı: " + std::string(text::truncate_chars(task, limits.outcome_task_chars));
  return "Görev tamamlandı.";
}

}  // namespace

DraftInputs draft_inputs(AppState& state) {
  auto locked = state.lock();
  return {locked->workspace_path, locked->run.activity_steps, locked->run.file_path, locked->run.task_message};
}

std::expected<EpisodeDraft, std::string> build_episode_draft(const DraftInputs& inputs, const DraftLimits& limits) {
  if (!inputs.workspace_path) return std::unexpected("workspace required");
  auto root = platform::canonical_path(*inputs.workspace_path);
  if (!root) return std::unexpected(std::string(std::strerror(root.error())));
  platform::UniqueFd root_fd(::open(root->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
  if (!root_fd) return std::unexpected(std::string(std::strerror(errno)));

  WalkResult walked = walk_workspace(root_fd.get(), limits.walk);
  EpisodeDraft draft;
  draft.steps = inputs.steps;
  draft.tree = std::move(walked.tree);
  // The tree is sorted by its bytes, separately from the candidates, which take_candidates orders
  // by priority.
  std::sort(draft.tree.begin(), draft.tree.end());
  std::set<std::string> taken;
  take_run_file(root_fd.get(), inputs.file_path, limits, draft, taken);
  take_candidates(root_fd.get(), walked.candidates, limits, draft, taken);
  draft.outcome = outcome_line(draft, inputs.task_message, limits);
  return draft;
}

std::string episode_draft_json(const EpisodeDraft& draft) {
  Ordered steps = Ordered::array();
  for (const auto& step : draft.steps) {
    steps.push_back(Ordered{{"sira", step.sira}, {"ad", step.ad}, {"durum", step.durum}});
  }
  Ordered artifacts = Ordered::array();
  for (const auto& artifact : draft.artifacts) {
    artifacts.push_back(Ordered{{"path", artifact.path}, {"content", artifact.content}});
  }
  Ordered out = Ordered::object();
  out["steps"] = std::move(steps);
  out["artifacts"] = std::move(artifacts);
  out["tree"] = draft.tree;
  out["outcome"] = draft.outcome;
  // Compact output without ASCII escaping; invalid UTF-8 is replaced instead of making dump throw.
  return out.dump(-1, ' ', false, Ordered::error_handler_t::replace);
}

std::expected<std::string, std::string> draft_learning_episode(AppState& state, const DraftLimits& limits) {
  auto draft = build_episode_draft(draft_inputs(state), limits);
  if (!draft) return std::unexpected(draft.error());
  return episode_draft_json(*draft);
}

}  // namespace orvex::client::cloud
