/*
 * Parses protocol lines into JSON, reads JSON objects into Request and Cancel records with strict
 * key checks, and writes response and event records as single JSON lines. The readers refuse
 * unknown keys, wrongly typed values and missing fields, naming the offending value through
 * describe_value. serialize_response builds its line by hand and swaps in a fixed INTERNAL error
 * line if any part cannot be written. serialize_event replaces invalid UTF-8 instead, so it never
 * falls back.
 */
#include "protocol/protocol.hpp"

#include "protocol/compact_json.hpp"
#include "protocol/json_reader.hpp"
#include "protocol/protocol_messages.hpp"
#include "protocol/ulid.hpp"

namespace orvex::protocol {

namespace {

// The replace handler turns invalid UTF-8 into replacement characters instead of throwing.
std::string json_quoted(std::string_view text) {
  return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Uses dump()'s default strict handler, which throws Json::exception on invalid UTF-8;
// serialize_response relies on that to fall back.
std::string str_json(std::string_view text) { return Json(text).dump(); }

const char* const kRequestFields =
    "`v`, `kind`, `command_id`, `request_id`, `type`, `timeout_ms`, `params`";
const char* const kCancelFields = "`v`, `kind`, `command_id`, `reason`";

std::string unknown_field(const std::string& key, const char* fields) {
  return "unknown field `" + key + "`, expected one of " + fields;
}

std::string expected_string(const Json& value) {
  return "invalid type: " + describe_value(value) + ", expected a string";
}

}  // namespace

std::expected<Json, std::string> parse_line(std::string_view text) {
  // A line starting with these three bytes is refused before parsing, with a first-column error.
  if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected("expected value at line 1 column 1");
  return read_json(text, kMaxNesting);
}

// Produces the value text used in error messages: 5 gives "integer `5`", "x" gives "string \"x\""
// and {} gives "map".
std::string describe_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case Json::value_t::number_float: return "floating point `" + value.dump() + "`";
    case Json::value_t::string: return "string " + json_quoted(value.get_ref<const std::string&>());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "unexpected value";
  }
}

std::expected<Request, std::string> read_request(Json value) {
  Request request;
  // seen, targets and kNames are parallel arrays; index i ties a key name to its field and its
  // presence flag.
  bool seen[5] = {false, false, false, false, false};
  std::string* targets[5] = {&request.v, &request.kind, &request.command_id, &request.request_id,
                             &request.type};
  static constexpr const char* kNames[5] = {"v", "kind", "command_id", "request_id", "type"};
  for (auto& [key, field] : value.items()) {
    int index = -1;
    for (int i = 0; i < 5; ++i)
      if (key == kNames[i]) index = i;
    if (index >= 0) {
      // For example "command_id":7 fails with "invalid type: integer `7`, expected a string".
      if (!field.is_string()) return std::unexpected(expected_string(field));
      *targets[index] = std::move(field.get_ref<std::string&>());
      seen[index] = true;
    } else if (key == "timeout_ms") {
      // A null timeout counts as absent and leaves timeout_ms empty.
      if (field.is_null()) continue;
      // Non-negative integers read as unsigned and negative ones as signed, so -5 gives "invalid
      // value: integer `-5`, expected u64" while 1.5 gives an invalid type.
      if (field.is_number_unsigned()) {
        request.timeout_ms = field.get<std::uint64_t>();
      } else if (field.is_number_integer()) {
        return std::unexpected("invalid value: integer `" + field.dump() + "`, expected u64");
      } else {
        return std::unexpected("invalid type: " + describe_value(field) + ", expected u64");
      }
    } else if (key == "params") {
      // params may hold any JSON type here; validate_request rejects anything that is not an
      // object.
      request.params = std::move(field);
    } else {
      // The first unknown key ends the read, so one bad key hides any later problems.
      return std::unexpected(unknown_field(key, kRequestFields));
    }
  }
  // Missing fields are only checked after the whole object has been scanned, so a type error or
  // unknown key is reported first. Among missing fields, the first in kNames order is named.
  for (int i = 0; i < 5; ++i) {
    if (!seen[i]) return std::unexpected("missing field `" + std::string(kNames[i]) + "`");
  }
  return request;
}

// Mirrors read_request with three required strings. It takes a const reference, so values are
// copied, and reason may be null or absent.
std::expected<Cancel, std::string> read_cancel(const Json& value) {
  Cancel cancel;
  bool seen[3] = {false, false, false};
  std::string* targets[3] = {&cancel.v, &cancel.kind, &cancel.command_id};
  static constexpr const char* kNames[3] = {"v", "kind", "command_id"};
  for (const auto& [key, field] : value.items()) {
    int index = -1;
    for (int i = 0; i < 3; ++i)
      if (key == kNames[i]) index = i;
    if (index >= 0) {
      if (!field.is_string()) return std::unexpected(expected_string(field));
      *targets[index] = field.get<std::string>();
      seen[index] = true;
    } else if (key == "reason") {
      if (field.is_null()) continue;
      if (!field.is_string()) return std::unexpected(expected_string(field));
      cancel.reason = field.get<std::string>();
    } else {
      return std::unexpected(unknown_field(key, kCancelFields));
    }
  }
  for (int i = 0; i < 3; ++i) {
    if (!seen[i]) return std::unexpected("missing field `" + std::string(kNames[i]) + "`");
  }
  return cancel;
}

Response build_response(std::string command_id, std::string request_id, std::uint64_t duration_ms,
                        std::variant<Json, RuntimeError> outcome) {
  // Each response gets a fresh "res_" id from new_prefixed_id.
  return Response{new_prefixed_id("res_"), std::move(request_id), std::move(command_id),
                  duration_ms, std::move(outcome)};
}

namespace {

std::string fallback_response_line(const Response& response) {
  // The fixed text needs no escaping; the ids are added only if both serialize.
  std::string line = R"({"v":"0.1","kind":"response")";
  try {
    const std::string request_id = str_json(response.request_id);
    const std::string command_id = str_json(response.command_id);
    line += ",\"request_id\":" + request_id + ",\"command_id\":" + command_id;
  } catch (const Json::exception&) {
    // The ids themselves cannot be written: send the line without them.
  }
  // The fallback always reports INTERNAL with retryable true, whatever the original outcome.
  line += R"(,"success":false,"error":{"code":"INTERNAL","message":")";
  line += messages::kResponseNotSerialized;
  line += R"(","retryable":true}})";
  return line;
}

}  // namespace

std::string serialize_response(const Response& response) {
  try {
    std::string line;
    line.reserve(128);
    line += R"({"v":"0.1","kind":"response","response_id":)";
    line += str_json(response.response_id);
    line += ",\"request_id\":" + str_json(response.request_id);
    line += ",\"command_id\":" + str_json(response.command_id);
    line += response.success() ? ",\"success\":true" : ",\"success\":false";
    line += ",\"duration_ms\":" + std::to_string(response.duration_ms);
    if (const Json* result = std::get_if<Json>(&response.outcome)) {
      line += ",\"result\":";
      // If the result cannot be written compactly, the whole half-built line is dropped for the
      // fallback.
      if (!append_compact_json(line, *result)) return fallback_response_line(response);
    } else {
      line += ",\"error\":";
      append_error_record(line, std::get<RuntimeError>(response.outcome));
    }
    line += '}';
    return line;
  } catch (const Json::exception&) {
    return fallback_response_line(response);
  }
}

Event build_event(std::string command_id, std::string request_id, std::string event,
                  std::uint64_t seq, Json data) {
  return Event{new_prefixed_id("res_"), std::move(request_id), std::move(command_id),
               std::move(event), seq, std::move(data)};
}

// Every string goes through json_quoted and data is dumped with replace, so invalid UTF-8 turns
// into replacement characters and the line is always produced.
std::string serialize_event(const Event& event) {
  const auto text = [](std::string_view s) { return json_quoted(s); };
  std::string line;
  line.reserve(128);
  line += R"({"v":"0.1","kind":"event","response_id":)";
  line += text(event.response_id);
  line += ",\"request_id\":" + text(event.request_id);
  line += ",\"command_id\":" + text(event.command_id);
  line += ",\"event\":" + text(event.event);
  line += ",\"seq\":" + std::to_string(event.seq);
  line += ",\"data\":" + event.data.dump(-1, ' ', false, Json::error_handler_t::replace);
  line += '}';
  return line;
}

}  // namespace orvex::protocol
