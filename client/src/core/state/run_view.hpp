// The view of the current server run, as the run code writes it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvex::client {

// One activity step, written with its own field names sira, ad and durum into the status
// snapshot's run object.
struct ActivityStep {
  std::uint64_t sira = 0;
  std::string ad;
  std::string durum;

  bool operator==(const ActivityStep&) const = default;
};

// Defaulted equality compares every field, activity steps included; in the snapshot, empty
// optionals are written as null and plain strings as they are.
struct RunView {
  std::optional<std::string> run_id;
  std::optional<std::string> status;
  std::optional<std::string> stop_reason;
  bool cancel_requested = false;
  bool uncertain = false;
  std::optional<std::string> result_summary;
  std::optional<std::string> task_message;
  std::optional<std::string> start_action;
  std::string verification_label;
  std::string file_label;
  std::optional<std::string> file_path;
  std::vector<ActivityStep> activity_steps;

  bool operator==(const RunView&) const = default;
};

}  // namespace orvex::client
