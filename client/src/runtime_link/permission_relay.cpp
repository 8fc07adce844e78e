/*
 * Handles one permission request with the child record locked by the caller. It reads the ids,
 * then either answers from the approved batch (approved_members read in order at approved_cursor)
 * or records the request as the single open prompt and broadcasts a payload built from the event's
 * data. A prompt whose risk class is "danger" never advances the batch. The answer line is
 * returned to the caller to write, never written here.
 */
#include "runtime_link/permission_relay.hpp"

#include <algorithm>
#include <cctype>

namespace orvex::client::runtime_link {
namespace {

using protocol::Json;

// Missing object, missing key and non-string value all give "", which callers treat as absent.
std::string text_member(const Json& object, const char* key) {
  if (!object.is_object()) return {};
  auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Unlike text_member, keeps an absent value apart from an empty string.
std::optional<std::string> optional_text(const Json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// Non-string elements are skipped, so ["a", 1, "b"] gives {"a", "b"}.
std::vector<std::string> text_elements(const Json& object, const char* key) {
  std::vector<std::string> texts;
  if (!object.is_object()) return texts;
  auto found = object.find(key);
  if (found == object.end() || !found->is_array()) return texts;
  for (const auto& item : *found) {
    if (item.is_string()) texts.push_back(item.get<std::string>());
  }
  return texts;
}

// The size check comes first, so "dangerous" fails without lowering. Bytes at or above 0x80 are
// kept as they are, so only ASCII case folds: "DANGER" and "Danger" match.
bool is_danger(const std::optional<std::string>& risk_class) {
  if (!risk_class || risk_class->size() != 6) return false;
  std::string lowered = *risk_class;
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return c < 0x80 ? static_cast<char>(std::tolower(c)) : static_cast<char>(c); });
  return lowered == "danger";
}

struct PromptFacts {
  std::string command_id;
  std::string command_type;
  std::string command_text;
  std::vector<std::string> paths;
};

// Id and type must be present strings equal to the prompt's; a missing command_text counts as "",
// and the member's "target_paths" must equal the prompt's paths in the same order.
bool member_matches(const Json& member, const PromptFacts& prompt) {
  if (!member.is_object()) return false;
  auto id = member.find("command_id");
  auto type = member.find("command_type");
  if (id == member.end() || !id->is_string() || *id != prompt.command_id) return false;
  if (type == member.end() || !type->is_string() || *type != prompt.command_type) return false;
  return text_member(member, "command_text") == prompt.command_text &&
         text_elements(member, "target_paths") == prompt.paths;
}

bool member_is_for(const Json& member, const std::string& command_id) {
  if (!member.is_object()) return false;
  auto id = member.find("command_id");
  return id != member.end() && id->is_string() && *id == command_id;
}

// Tries the approved member at the cursor; true when it answers the prompt.
bool answer_from_batch(ChildRecord& child, const PromptFacts& prompt) {
  // A cursor at or past the end means the batch is used up or empty.
  if (child.approved_cursor >= child.approved_members.size()) return false;
  const Json& member = child.approved_members[static_cast<std::size_t>(child.approved_cursor)];
  if (member_matches(member, prompt)) {
    ++child.approved_cursor;
    return true;
  }
  // A member for this same command that differs in type, text or paths voids the whole batch, so
  // no later prompt is auto-approved from it; a member for another command leaves the batch
  // untouched.
  if (member_is_for(member, prompt.command_id)) {
    child.approved_members.clear();
    child.approved_cursor = 0;
  }
  return false;
}

PermissionPromptPayload build_payload(const Json& data, const OpenPrompt& prompt) {
  PermissionPromptPayload payload;
  payload.prompt_id = prompt.prompt_id;
  payload.command_id = prompt.command_id;
  payload.run_id = prompt.run_id;
  payload.permission = text_member(data, "permission");
  payload.command_type = text_member(data, "command_type");
  payload.risk_class = optional_text(data, "risk_class");
  payload.reason = optional_text(data, "reason");
  payload.detail = optional_text(data, "detail");
  payload.command_text = optional_text(data, "command_text");
  payload.cwd = optional_text(data, "cwd");
  payload.paths = text_elements(data, "paths");
  return payload;
}

}  // namespace

// The JSON object writes its keys in sorted order; dump(-1) is compact, and invalid UTF-8 is
// replaced instead of throwing.
std::string permission_answer_line(const std::string& prompt_id, const std::string& command_id,
                                   const std::string& run_id, const std::string& decision) {
  const Json line{{"command_id", command_id}, {"decision", decision}, {"kind", "permission_response"},
                  {"prompt_id", prompt_id},   {"run_id", run_id},     {"v", "0.1"}};
  return line.dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool is_permission_decision(const std::string& decision) { return decision == "allow_once" || decision == "deny"; }

std::optional<std::string> on_permission_request(const Json& line, ChildRecord& child, PromptBroadcast& prompts) {
  // Without "data" every field below reads as empty, so the request is dropped at the id check.
  const Json data = line.is_object() && line.contains("data") ? line["data"] : Json(nullptr);
  const std::string prompt_id = text_member(data, "prompt_id");
  std::string command_id = text_member(data, "command_id");
  // The prompt's command id falls back to the top-level line's.
  if (command_id.empty()) command_id = text_member(line, "command_id");
  if (command_id.empty() || prompt_id.empty()) return std::nullopt;
  const std::string run_id = child.active_run_id.value_or("");
  // Only one prompt may be open; a second request meanwhile gets neither an answer nor a
  // broadcast.
  if (child.open_prompt) return std::nullopt;

  const PromptFacts facts{command_id, text_member(data, "command_type"), text_member(data, "command_text"),
                          text_elements(data, "paths")};
  // The danger test runs first, so a danger prompt leaves the cursor where it is and always goes
  // to the user.
  if (!is_danger(optional_text(data, "risk_class")) && answer_from_batch(child, facts)) {
    return permission_answer_line(prompt_id, command_id, run_id, "allow_once");
  }
  // The payload's ids come from the open prompt just recorded, so the broadcast and the later
  // answer agree.
  child.open_prompt = OpenPrompt{prompt_id, command_id, run_id};
  prompts.send(build_payload(data, *child.open_prompt));
  return std::nullopt;
}

}  // namespace orvex::client::runtime_link
