// Reading a scenario text. Format: one JSON object {"steps": [...]} with an
// optional "description" text; each step is an object whose "step" names its
// kind, every other key belongs to that kind, and unknown keys or kinds are
// errors. Kinds and their keys (? = optional):
//   command       type, params?, command_id?, timeout_ms?, ref?, activity? (text or false)
//   risk_query    command_type, command_text, risk_id?, ref?
//   batch_approval_request  members (array of objects; "command_ref" names a
//                 command step and becomes its "command_id"), batch_id?, ref?
//   cancel        ref (a command step)
//   result_query  ref (a command step)
//   await         ref (an earlier command, risk_query or batch step),
//                 timeout_ms?, on_failure?, on_timeout?, verification?
//   set           status?, result_summary?, file_path?, verification_state?,
//                 stop_reason?, activity? ({"ad", "durum"})
// on_failure and on_timeout hold the keys of "set". A failure is a
// command_result without success true, a risk_query_failed, or a batch
// decision other than "approve". Without an await's on_failure the scenario
// goes on after a failure. A scenario that sets no final status leaves the
// run in the status it set last; a command's own activity step is added when
// it is sent and marked when its answer is awaited.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "scenario.hpp"

namespace orvex::service {

inline constexpr std::size_t kMaxScenarioBytes = 1 << 20;
inline constexpr std::size_t kMaxScenarioSteps = 1000;
inline constexpr std::size_t kMaxBatchMembers = 1000;

// The scenario, or a one-line error naming the step and the key at fault.
std::expected<Scenario, std::string> parse_scenario(std::string_view text);

}  // namespace orvex::service
