// The service's record of one agent run, answered by the run read and by its
// cancel, and its decoding.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/reply_record.hpp"
#include "state/run_view.hpp"

namespace orvex::client::cloud {

struct RunBody {
  std::string run_id;
  std::string status;
  std::optional<std::string> stop_reason;
  bool cancel_requested = false;
  std::string message;
  std::string client_id;
  std::string workspace_id;
  std::optional<std::string> file_path;
  std::optional<std::string> start_action;
  std::optional<std::string> result_summary;
  std::vector<ActivityStep> activity_steps;  // none when absent or null
  std::optional<std::string> error_code;
  bool orchestration_started = false;
  std::optional<std::string> verification_state;
};

// A 2xx body as a RunBody; error: the reader's description.
std::expected<RunBody, std::string> parse_run_body(std::string_view body);

}  // namespace orvex::client::cloud
