// The permission question and its answer on the line protocol: the
// "permission.request" event the runtime emits, and the
// "permission_response" line the client sends back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/json.hpp"
#include "protocol/permission_types.hpp"

namespace orvex::protocol {

struct PermissionRequest {
  std::string command_id;  // in the envelope and the data
  std::string request_id;  // in the envelope
  std::string command_type;
  std::vector<std::string> paths;
  std::string detail;
  std::optional<std::string> reason;
  std::optional<std::string> command_text;
  std::optional<std::string> cwd;
  std::optional<std::string> risk_class;
  PermissionCategory category = PermissionCategory::FsRead;
};

// The data object of a "permission.request" event (keys sorted).
Json permission_request_data(const PermissionRequest& request, std::string_view prompt_id);

// The whole "permission.request" event line (without "\n").
std::string permission_request_line(const PermissionRequest& request, std::string_view prompt_id,
                                    std::uint64_t seq);

enum class PermissionDecision : std::uint8_t { AllowOnce, Deny };

struct PermissionResponse {
  std::string prompt_id;
  std::string command_id;
  PermissionDecision decision = PermissionDecision::Deny;
};

struct PermissionResponseRead {
  bool not_json = false;  // the line is no JSON at all
  // A JSON object of kind "permission_response" with string prompt_id and
  // command_id and a decision of "allow_once" or "deny"; none for anything
  // else.
  std::optional<PermissionResponse> response;
};

PermissionResponseRead read_permission_response(std::string_view line);

}  // namespace orvex::protocol
