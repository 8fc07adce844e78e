/*
 * Checks a request or cancel against the protocol after the schema read: version, kind, non-empty
 * ids, object params and a non-zero timeout. Each failure becomes an InvalidRequest error carrying
 * a reason tag such as "schema" or "invalid_timeout". read_envelope only collects the ids, with no
 * checks.
 */
#include "protocol/validation.hpp"

#include "protocol/protocol_messages.hpp"

namespace orvex::protocol {

namespace {

std::optional<std::string> string_at(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

RuntimeError unsupported_version(const std::string& v) {
  return invalid_request("unsupported_protocol_version", messages::unsupported_protocol_version(v));
}

}  // namespace

std::optional<Envelope> read_envelope(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  // Each field is nullopt on its own when it is missing or not a string; only a non-object gives
  // no envelope.
  return Envelope{string_at(value, "kind"), string_at(value, "command_id"),
                  string_at(value, "request_id"), string_at(value, "type")};
}

Result<Request> validate_request(Json value) {
  auto read = read_request(std::move(value));
  // Schema errors come first, so "v":1 is reported as a schema error, not as an unsupported
  // version.
  if (!read) return fail(invalid_request("schema", messages::invalid_request_line(read.error())));
  Request& request = *read;
  if (request.v != kProtocolVersion) return fail(unsupported_version(request.v));
  if (request.kind != "request")
    return fail(invalid_request("invalid_kind", messages::unexpected_request_kind(request.kind)));
  // read_request accepts empty strings, so empty ids are caught here.
  if (request.command_id.empty() || request.request_id.empty() || request.type.empty())
    return fail(invalid_request("empty_field", std::string(messages::kEmptyRequestIds)));
  if (!request.params.is_object())
    return fail(invalid_request("invalid_params", std::string(messages::kParamsNotObject)));
  // An absent timeout passes; only an explicit 0 is refused.
  if (request.timeout_ms && *request.timeout_ms == 0)
    return fail(invalid_request("invalid_timeout", std::string(messages::kZeroTimeout)));
  return std::move(request);
}

Result<Cancel> validate_cancel(const Json& value) {
  auto read = read_cancel(value);
  if (!read) return fail(invalid_request("schema", messages::invalid_cancel_line(read.error())));
  if (read->v != kProtocolVersion) return fail(unsupported_version(read->v));
  // A wrong kind and an empty command_id share one message.
  if (read->kind != "cancel" || read->command_id.empty())
    return fail(invalid_request("invalid_cancel", std::string(messages::kInvalidCancel)));
  return std::move(*read);
}

}  // namespace orvex::protocol
