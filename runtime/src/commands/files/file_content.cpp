#include "commands/files/file_content.hpp"

#include <array>
#include <optional>

#include "commands/command_support/param_fields.hpp"
#include "messages/runtime_messages.hpp"

namespace orvex::runtime {

namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Bytes outside the alphabet ("=" too) have this bit in the table.
constexpr std::uint32_t kNotALetter = 0x40;

// 6-bit values by byte; kNotALetter for bytes outside the alphabet.
constexpr std::array<std::uint32_t, 256> kSextets = [] {
  std::array<std::uint32_t, 256> table{};
  table.fill(kNotALetter);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i)
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint32_t>(i);
  return table;
}();

protocol::RuntimeError invalid_base64() {
  return param_error("invalid_base64", std::string(messages::kContentNotBase64), "content");
}

std::uint32_t sextet(const char* group, int i) { return kSextets[static_cast<unsigned char>(group[i])]; }

// The 24 bits of four letters (meaningless when one is not a letter).
std::uint32_t bits_of(const char* group) {
  return sextet(group, 0) << 18 | sextet(group, 1) << 12 | sextet(group, 2) << 6 | sextet(group, 3);
}

// kNotALetter when one of the four is not a letter.
std::uint32_t not_letters(const char* group) {
  return (sextet(group, 0) | sextet(group, 1) | sextet(group, 2) | sextet(group, 3)) & kNotALetter;
}

// The padding of the last group ("=" or "=="), or none when the group is
// not a valid last group: letters before the padding, unused bits zero.
std::optional<std::size_t> last_group_padding(const char* group) {
  const std::size_t padding = group[3] != '=' ? 0 : group[2] == '=' ? 2 : 1;
  char letters[4] = {group[0], group[1], group[2], group[3]};
  for (std::size_t i = 4 - padding; i < 4; ++i) letters[i] = 'A';
  const std::uint32_t unused_mask = padding == 2 ? 0xFFFF : padding == 1 ? 0xFF : 0;
  if (not_letters(letters) != 0 || (bits_of(letters) & unused_mask) != 0) return std::nullopt;
  return padding;
}

// The decoded size of canonical Base64 as far as the length and the last
// group tell, or none; the letters of the other groups are not looked at.
std::optional<std::size_t> framed_size(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  if (text.empty()) return 0;
  const auto padding = last_group_padding(text.data() + text.size() - 4);
  if (!padding) return std::nullopt;
  return text.size() / 4 * 3 - *padding;
}

// The decoded size of canonical Base64, or none when the text is not.
std::optional<std::size_t> checked_size(std::string_view text) {
  const auto size = framed_size(text);
  if (!size || text.empty()) return size;
  std::uint32_t seen = 0;
  for (std::size_t g = 0; g + 1 < text.size() / 4; ++g) seen |= not_letters(text.data() + 4 * g);
  if (seen != 0) return std::nullopt;
  return size;
}

// One pass: the groups are decoded and their letters checked together.
protocol::Result<std::string> decode_base64(std::string_view text) {
  const auto size = framed_size(text);
  if (!size) return fail(invalid_base64());
  std::string bytes;
  std::uint32_t seen = 0;
  bytes.resize_and_overwrite(*size, [&text, &seen](char* out, std::size_t length) {
    const std::size_t whole = length / 3;  // groups that give three bytes
    for (std::size_t g = 0; g < whole; ++g) {
      seen |= not_letters(text.data() + 4 * g);
      const std::uint32_t bits = bits_of(text.data() + 4 * g);
      out[3 * g] = static_cast<char>(bits >> 16);
      out[3 * g + 1] = static_cast<char>(bits >> 8);
      out[3 * g + 2] = static_cast<char>(bits);
    }
    if (length % 3 != 0) {
      const char* last = text.data() + text.size() - 4;
      const char letters[4] = {last[0], last[1], last[2] == '=' ? 'A' : last[2], 'A'};
      const std::uint32_t bits = bits_of(letters);
      out[3 * whole] = static_cast<char>(bits >> 16);
      if (length % 3 == 2) out[3 * whole + 1] = static_cast<char>(bits >> 8);
    }
    return length;
  });
  if (seen != 0) return fail(invalid_base64());
  return bytes;
}

}  // namespace

protocol::Result<std::string> decode_content(std::string_view content, FileEncoding encoding) {
  if (encoding == FileEncoding::Base64) return decode_base64(content);
  return std::string(content);
}

protocol::Result<std::string> decode_content(const WriteParams& params) {
  return decode_content(params.content, params.encoding);
}

protocol::Result<std::uint64_t> decoded_content_size(std::string_view content, FileEncoding encoding) {
  if (encoding != FileEncoding::Base64) return content.size();
  const auto size = checked_size(content);
  if (!size) return fail(invalid_base64());
  return *size;
}

protocol::Status content_limit_error(std::uint64_t content_cap, std::uint64_t length) {
  if (length <= content_cap) return {};
  protocol::RuntimeError error = protocol::runtime_error(protocol::ErrorCode::LimitExceeded,
                                     messages::content_too_large(length, content_cap));
  return fail(protocol::with_details(std::move(error),
                           protocol::Json{{"limit", "content_bytes"}, {"max", content_cap}}));
}

protocol::Status decode_write_content(WriteCommand& command, std::uint64_t content_cap) {
  WriteParams& params = command.params;
  if (params.encoding == FileEncoding::Base64) {
    auto bytes = decode_content(params.content, params.encoding);
    if (!bytes) return fail(std::move(bytes.error()));
    command.bytes = std::move(*bytes);
  } else {
    command.bytes = std::move(params.content);
  }
  params.content = std::string();
  return content_limit_error(content_cap, command.bytes.size());
}

}  // namespace orvex::runtime
