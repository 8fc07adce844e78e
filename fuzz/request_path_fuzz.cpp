// libFuzzer target: one input line along the request path a line takes
// before any command runs: parse, kind, envelope, request or cancel
// validation with the type's parameter reader into the typed record, the
// fingerprint, file.write's content decoded once, the audit summary and the
// Response line. Nothing may throw or crash, and the compact writer must give
// exactly the library's own text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "session/audit_log.hpp"
#include "pipeline/command_cache.hpp"
#include "pipeline/command_check.hpp"
#include "protocol/line_kind.hpp"
#include "commands/files/file_content.hpp"
#include "pipeline/command_params.hpp"
#include "protocol/protocol.hpp"
#include "session/redact.hpp"
#include "protocol/compact_json.hpp"
#include "text/unicode.hpp"
#include "protocol/validation.hpp"

namespace {

using namespace orvex::runtime;

void require(bool condition) {
  if (!condition) std::abort();
}

// The compact writer against dump() on every parsed value.
void check_compact_text(const orvex::protocol::Json& value) {
  std::string text;
  require(orvex::protocol::append_compact_json(text, value));
  require(text == value.dump());
}

// The typed record is the kind's own; a file.write's content decoded once
// has the size that its text announces, and the text is gone afterwards.
void check_params(const ValidatedCommand& command) {
  require(command.params.index() == static_cast<std::size_t>(command.info->command_kind));
  const auto* write = std::get_if<WriteCommand>(&command.params);
  if (write == nullptr) return;
  auto size = decoded_content_size(write->params.content, write->params.encoding);
  WriteCommand decoded = *write;
  const orvex::protocol::Status done = decode_write_content(decoded, UINT64_MAX);
  require(size.has_value() == done.has_value());
  if (size) require(*size == decoded.bytes.size() && decoded.params.content.empty());
}

void answer(const orvex::protocol::Json& parsed) {
  const std::optional<orvex::protocol::Envelope> envelope = orvex::protocol::read_envelope(parsed);
  require(envelope.has_value());
  if (envelope->kind == "cancel") {
    (void)orvex::protocol::validate_cancel(parsed);
    return;
  }
  if (!envelope->command_id || !envelope->request_id) return;
  const orvex::protocol::Json& params = params_of(parsed);
  (void)serialize_audit_record(AuditRequested{0, *envelope->command_id, *envelope->request_id,
                                              envelope->type, param_keys(params),
                                              param_summary(params)});
  auto command = validate_command(parsed);
  std::variant<orvex::protocol::Json, orvex::protocol::RuntimeError> outcome;
  if (command) {
    require(command_fingerprint(command->request.type, command->request.params).size() == 64);
    check_params(*command);
    outcome = command->request.params;
  } else {
    outcome = std::move(command.error());
  }
  const std::string line = orvex::protocol::serialize_response(
      orvex::protocol::build_response(*envelope->command_id, *envelope->request_id, 0, std::move(outcome)));
  require(orvex::protocol::parse_line(line).has_value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  // The line reader ends the session on bytes that are no UTF-8.
  if (raw.find('\n') != std::string_view::npos || !orvex::text::is_valid_utf8(raw)) return 0;
  const std::string_view text = orvex::text::trim_unicode_white_space(raw);
  auto parsed = orvex::protocol::parse_line(text);
  if (!parsed) return 0;
  check_compact_text(*parsed);
  if (orvex::protocol::line_kind(*parsed) == orvex::protocol::LineKind::Dispatch) answer(*parsed);
  return 0;
}
