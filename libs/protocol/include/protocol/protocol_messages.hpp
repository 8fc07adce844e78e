// The protocol library's message texts, in one place.
//
// These texts reach the client (as the `message` of a wire error record) or
// standard error exactly as written here; clients and their tests compare
// them byte for byte, so a text never changes without its readers. Reason
// codes, wire keys and log prefixes stay English and live with their code.
//
// Texts without a value are named constants; a text with values is built by
// the small function beside it, which shows where each value stands.
#pragma once

#include <string>
#include <string_view>

namespace orvex::protocol::messages {

// ---------------------------------------------------------------------------
// Request and cancel lines that do not pass validation (INVALID_REQUEST)
// ---------------------------------------------------------------------------

// "geçersiz request: {error}", where {error} tells why the line is no request.
inline std::string invalid_request_line(std::string_view error) {
  return "geçersiz request: " + std::string(error);
}

// "geçersiz cancel: {error}", where {error} tells why the line is no cancel.
inline std::string invalid_cancel_line(std::string_view error) {
  return "geçersiz cancel: " + std::string(error);
}

// "desteklenmeyen protokol sürümü: {v}", with the line's `v` unchanged.
inline std::string unsupported_protocol_version(std::string_view version) {
  return "desteklenmeyen protokol sürümü: " + std::string(version);
}

// "beklenen kind `request`, gelen `{kind}`".
inline std::string unexpected_request_kind(std::string_view kind) {
  return "beklenen kind `request`, gelen `" + std::string(kind) + "`";
}

inline constexpr std::string_view kEmptyRequestIds = "command_id, request_id ve type boş olamaz";

// Also the text of a command's parameter reader when `params` is no object.
inline constexpr std::string_view kParamsNotObject = "params bir JSON nesnesi olmalı";

inline constexpr std::string_view kZeroTimeout = "timeout_ms sıfırdan büyük olmalı";

inline constexpr std::string_view kInvalidCancel =
    "cancel için kind `cancel` ve boş olmayan command_id gerekir";

// ---------------------------------------------------------------------------
// Errors every command may end with
// ---------------------------------------------------------------------------

// UNKNOWN_COMMAND: "bilinmeyen komut: {type}".
inline std::string unknown_command(std::string_view type) {
  return "bilinmeyen komut: " + std::string(type);
}

// CANCELLED.
inline constexpr std::string_view kCommandCancelled = "komut iptal edildi";

// INTERNAL: the command's task ended without an answer.
inline constexpr std::string_view kCommandInterrupted = "komut yarıda kesildi";

// INTERNAL: the response could not be serialised; sent in a fixed fallback
// line, so it holds nothing JSON would have to escape.
inline constexpr std::string_view kResponseNotSerialized = "yanıt serileştirilemedi";

// ---------------------------------------------------------------------------
// Diagnostics on standard error (each follows the log prefix)
// ---------------------------------------------------------------------------

// "event yazılamadı: {error}", with the write failure's text.
inline std::string event_not_written(std::string_view error) {
  return "event yazılamadı: " + std::string(error);
}

}  // namespace orvex::protocol::messages
