/*
 * Turns a command's JSON params into ReadParams, WriteParams, PatchParams or DeleteParams. Each
 * parser hands read_in_order its steps: first the unknown-key check, then one step per field. The
 * first error wins, so the order of steps decides which fault a request with several faults
 * reports. Edits are read one by one with their index in every message. The expected digest is
 * lowered so one digest has a single stored spelling.
 */
#include "commands/files/file_params.hpp"

#include <algorithm>

#include "commands/command_support/param_fields.hpp"
#include "messages/runtime_messages.hpp"

namespace orvex::runtime {

namespace {

// A SHA-256 digest is 32 bytes, written as 64 hex digits at two digits per byte.
constexpr std::size_t kSha256HexLength = 64;

bool is_ascii_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Only ASCII A-Z shift down; digits and a-f pass through unchanged, which is all a checked hex
// digest can hold.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// An edit's `old` or `new`; `name` is "`edits[i].key`", the field is "edits".
protocol::Result<std::string> edit_text(const protocol::Json& edit, std::string_view key, const std::string& name) {
  // A missing key and a non-text value give different codes, missing_param and invalid_param, both
  // under the field "edits". For example, edits[2] without old gives a message that starts with
  // `edits[2].old`.
  const protocol::Json* value = param_value(edit, key);
  if (value == nullptr) return fail(param_error("missing_param", name + std::string(messages::kRequired), "edits"));
  if (!value->is_string()) return fail(invalid_param(name + std::string(messages::kMustBeText), "edits"));
  return value->get<std::string>();
}

protocol::Status check_edit_keys(const protocol::Json& edit, const std::string& prefix) {
  for (const auto& [key, value] : edit.items()) {
    // Any key but these three is refused, e.g. `edits[0].foo`; prefix already holds the opening
    // backtick, so only the closing one is added here.
    if (key != "old" && key != "new" && key != "replace_all") {
      return fail(param_error("unknown_param", std::string(messages::kUnknownParamPrefix) + prefix + "." + key + "`",
                              "edits"));
    }
  }
  return {};
}

protocol::Result<PatchEdit> read_edit(const protocol::Json& edit, std::size_t index) {
  // The opening backtick and the index, e.g. "`edits[3]"; each use appends its own key and closing
  // backtick.
  const std::string prefix = "`edits[" + std::to_string(index) + "]";
  if (!edit.is_object()) return fail(invalid_param(prefix + "`" + std::string(messages::kMustBeObject), "edits"));
  PatchEdit result;
  // Keys are checked before the texts, so an edit with both an unknown key and no old reports the
  // unknown key.
  const protocol::Status status = read_in_order(
      [&] { return check_edit_keys(edit, prefix); },
      [&] { return store(edit_text(edit, "old", prefix + ".old`"), result.old); },
      [&] { return store(edit_text(edit, "new", prefix + ".new`"), result.new_); },
      // A non-boolean `replace_all` is reported under the name "edits".
      [&] { return store(bool_param(param_value(edit, "replace_all"), "edits", false),
                         result.replace_all); });
  if (!status) return fail(status.error());
  return result;
}

protocol::Result<std::vector<PatchEdit>> edits_param(const protocol::Json& params) {
  const protocol::Json* value = param_value(params, "edits");
  // An absent edits is an error, but an empty array passes and gives no edits.
  if (value == nullptr) return fail(missing_param("edits"));
  if (!value->is_array()) return fail(invalid_param(messages::param_fault("edits", messages::kMustBeArray), "edits"));
  std::vector<PatchEdit> edits;
  edits.reserve(value->size());
  for (std::size_t index = 0; index < value->size(); ++index) {
    // The first bad edit ends the read, so the edits after it are never examined.
    auto edit = read_edit((*value)[index], index);
    if (!edit) return fail(std::move(edit.error()));
    edits.push_back(std::move(*edit));
  }
  return edits;
}

}  // namespace

protocol::Result<FileEncoding> parse_encoding(const protocol::Json* value) {
  // An absent key and an explicit JSON null both mean Utf8; a non-string such as a number falls
  // through to the same error as an unknown name.
  if (value == nullptr || value->is_null()) return FileEncoding::Utf8;
  if (value->is_string()) {
    const auto& text = value->get_ref<const std::string&>();
    if (text == "utf-8") return FileEncoding::Utf8;
    if (text == "base64") return FileEncoding::Base64;
  }
  return fail(invalid_param(std::string(messages::kInvalidEncoding), "encoding"));
}

protocol::Result<std::optional<std::string>> expected_sha256_param(const protocol::Json& params) {
  const protocol::Json* value = param_value(params, "expected_sha256");
  if (value == nullptr) return std::optional<std::string>();
  if (!value->is_string()) {
    return fail(invalid_param(messages::param_fault("expected_sha256", messages::kMustBeText), "expected_sha256"));
  }
  std::string digest = value->get<std::string>();
  // Length is checked first. For example, 63 digits, or 64 digits with a 'g' among them, are both
  // refused.
  if (digest.size() != kSha256HexLength || !std::all_of(digest.begin(), digest.end(), is_ascii_hex)) {
    return fail(invalid_param(std::string(messages::kExpectedSha256NotHex), "expected_sha256"));
  }
  // The stored digest is lower-case whatever case the requester sent.
  std::transform(digest.begin(), digest.end(), digest.begin(), ascii_lower);
  return std::optional<std::string>(std::move(digest));
}

protocol::Result<ReadParams> parse_read_params(const protocol::Json& params) {
  ReadParams result;
  const protocol::Status status = read_in_order(
      [&] { return check_param_keys(params, {"path", "encoding", "max_bytes"}); },
      [&] { return store(required_text_param(params, "path"), result.path); },
      [&] { return store(parse_encoding(param_value(params, "encoding")), result.encoding); },
      [&] { return store(positive_int_param(params, "max_bytes"), result.max_bytes); });
  if (!status) return fail(status.error());
  return result;
}

protocol::Result<WriteParams> parse_write_params(const protocol::Json& params) {
  WriteParams result;
  const protocol::Status status = read_in_order(
      [&] {
        return check_param_keys(params, {"path", "content", "encoding", "create_dirs", "overwrite",
                                         "expected_sha256"});
      },
      [&] { return store(required_text_param(params, "path"), result.path); },
      [&] { return store(required_text_param(params, "content"), result.content); },
      [&] { return store(parse_encoding(param_value(params, "encoding")), result.encoding); },
      [&] { return store(bool_param(params, "create_dirs", false), result.create_dirs); },
      [&] { return store(bool_param(params, "overwrite", true), result.overwrite); },
      [&] { return store(expected_sha256_param(params), result.expected_sha256); });
  if (!status) return fail(status.error());
  return result;
}

protocol::Result<PatchParams> parse_patch_params(const protocol::Json& params) {
  PatchParams result;
  const protocol::Status status = read_in_order(
      [&] { return check_param_keys(params, {"path", "edits", "expected_sha256"}); },
      [&] { return store(required_text_param(params, "path"), result.path); },
      [&] { return store(edits_param(params), result.edits); },
      [&] { return store(expected_sha256_param(params), result.expected_sha256); });
  if (!status) return fail(status.error());
  return result;
}

protocol::Result<DeleteParams> parse_delete_params(const protocol::Json& params) {
  DeleteParams result;
  const protocol::Status status = read_in_order(
      [&] { return check_param_keys(params, {"path", "recursive"}); },
      [&] { return store(required_text_param(params, "path"), result.path); },
      [&] { return store(bool_param(params, "recursive", false), result.recursive); });
  if (!status) return fail(status.error());
  return result;
}

}  // namespace orvex::runtime
