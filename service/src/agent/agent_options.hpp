// Settings of the scripted agent. Every wait is here so that tests can run
// the scenarios in milliseconds.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>

namespace orvex::service {

struct AgentOptions {
  // Folder of "<name>.json" scenario files; none: only the built-ins.
  std::optional<std::filesystem::path> scenarios_folder;
  // Wait for the client's answer when the await step gives none: the
  // client's own 900-second limit with a margin.
  std::chrono::milliseconds answer_wait{930'000};
  // How long a run stays "awaiting_client" before it fails.
  std::chrono::milliseconds client_wait{300'000};
  // Pause between attempts to reach a client that is not connected.
  std::chrono::milliseconds client_retry{250};
  // How long a cancel waits for the run to record "cancelled"; a run that
  // takes longer (its record writes blocked) ends on its own thread later.
  std::chrono::milliseconds cancel_wait{2'000};
  // Runs driven at once; a run started beyond this fails at once.
  std::size_t max_active_runs = 64;
};

}  // namespace orvex::service
