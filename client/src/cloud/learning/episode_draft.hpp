// The draft of a learning episode: the run's activity steps, the workspace's
// files (a sorted list of at most 80 paths) and the text of its most telling
// files, with one line of outcome. It only reads: neither the workspace nor
// the state changes.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "cloud/learning/artifact_read.hpp"
#include "cloud/learning/workspace_walk.hpp"
#include "state/app_state.hpp"

namespace orvex::client::cloud {

struct EpisodeArtifact {
  std::string path;
  std::string content;
};

struct EpisodeDraft {
  std::vector<ActivityStep> steps;
  std::vector<EpisodeArtifact> artifacts;
  std::vector<std::string> tree;
  std::string outcome;
};

// What the draft takes from the state, copied in one step.
struct DraftInputs {
  std::optional<std::string> workspace_path;
  std::vector<ActivityStep> steps;
  std::optional<std::string> file_path;
  std::optional<std::string> task_message;
};

struct DraftLimits {
  WalkLimits walk{};
  ArtifactLimits artifact{};
  std::size_t max_artifacts = 24;
  std::size_t outcome_task_chars = 120;
};

DraftInputs draft_inputs(AppState& state);

// Error: "workspace required", or the system's text when the workspace
// folder cannot be found or opened.
std::expected<EpisodeDraft, std::string> build_episode_draft(const DraftInputs& inputs, const DraftLimits& limits = {});

// One compact JSON object: steps, artifacts, tree, outcome in this order.
std::string episode_draft_json(const EpisodeDraft& draft);

// The UI command's body: the draft of the state's run and workspace as JSON.
std::expected<std::string, std::string> draft_learning_episode(AppState& state, const DraftLimits& limits = {});

}  // namespace orvex::client::cloud
