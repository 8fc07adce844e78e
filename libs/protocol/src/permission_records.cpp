/*
 * Builds the permission.request event sent to the client and parses the permission_response line
 * that answers it. The request data always carries every key, writing absent optional text as JSON
 * null and run_id as null, and is wrapped by build_event and serialize_event. Reading sets
 * not_json only when the line fails to parse. It sets response only when kind, prompt_id,
 * command_id and decision are all strings, kind is permission_response and the decision is known.
 */
#include "protocol/permission_records.hpp"

#include "protocol/protocol.hpp"

namespace orvex::protocol {

namespace {

// Absent text becomes null rather than a dropped key, so the event always has the same key set.
Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(); }

std::optional<std::string> string_field(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<PermissionDecision> decision_of(std::string_view text) {
  if (text == "allow_once") return PermissionDecision::AllowOnce;
  if (text == "deny") return PermissionDecision::Deny;
  return std::nullopt;
}

}  // namespace

Json permission_request_data(const PermissionRequest& request, std::string_view prompt_id) {
  return Json{
      {"command_id", request.command_id},
      {"command_text", optional_text(request.command_text)},
      {"command_type", request.command_type},
      {"cwd", optional_text(request.cwd)},
      {"detail", request.detail},
      {"paths", request.paths},
      {"permission", category_wire_name(request.category)},
      {"prompt_id", prompt_id},
      {"reason", optional_text(request.reason)},
      {"risk_class", optional_text(request.risk_class)},
      {"run_id", nullptr},
  };
}

std::string permission_request_line(const PermissionRequest& request, std::string_view prompt_id,
                                    std::uint64_t seq) {
  return serialize_event(build_event(request.command_id, request.request_id, "permission.request",
                                     seq, permission_request_data(request, prompt_id)));
}

PermissionResponseRead read_permission_response(std::string_view line) {
  PermissionResponseRead read;
  auto parsed = parse_line(line);
  if (!parsed) {
    read.not_json = true;
    return read;
  }
  // JSON that is not an object leaves both not_json and response unset, so callers can tell it
  // apart from text that is not JSON.
  if (!parsed->is_object()) return read;
  const auto kind = string_field(*parsed, "kind");
  const auto prompt_id = string_field(*parsed, "prompt_id");
  const auto command_id = string_field(*parsed, "command_id");
  const auto decision = string_field(*parsed, "decision");
  if (!kind || !prompt_id || !command_id || !decision) return read;
  if (*kind != "permission_response") return read;
  if (auto known = decision_of(*decision))
    read.response = PermissionResponse{std::move(*prompt_id), std::move(*command_id), *known};
  return read;
}

}  // namespace orvex::protocol
