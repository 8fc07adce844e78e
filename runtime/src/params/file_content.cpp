/*
 * Decodes the content of a write command and checks a content length against the runtime cap.
 * Plain content is copied as is. Base64 content is split into four-character groups, and each
 * group appends up to three bytes to one shared string; any bad group fails the whole decode with
 * the same content error.
 */
#include "params/file_content.hpp"

#include <array>
#include <optional>

#include "params/param_fields.hpp"

namespace orvex::runtime {

namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// 6-bit values by byte; 0xFF for bytes outside the alphabet ("=" too).
constexpr std::array<std::uint8_t, 256> kSextets = [] {
  std::array<std::uint8_t, 256> table{};
  table.fill(0xFF);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i)
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  return table;
}();

// The 6-bit value of a Base64 letter, or none for any other byte.
std::optional<std::uint32_t> sextet(char c) {
  const std::uint8_t value = kSextets[static_cast<unsigned char>(c)];
  if (value == 0xFF) return std::nullopt;
  return value;
}

RuntimeError invalid_base64() {
  return param_error("invalid_base64", "`content` geçerli base64 değil", "content");
}

// Decodes one group of four characters, the last of which may carry one or
// two "=" of padding; unused low bits must be zero.
bool decode_group(std::string_view group, bool last, std::string& out) {
  // Padding is read only in the final group: "AB==" gives 2 and "ABC=" gives 1. An "=" anywhere
  // else is treated as a data character and fails in sextet.
  const std::size_t padding = !last ? 0 : group[3] != '=' ? 0 : group[2] == '=' ? 2 : 1;
  std::uint32_t bits = 0;
  for (std::size_t i = 0; i < 4 - padding; ++i) {
    const auto value = sextet(group[i]);
    if (!value) return false;
    bits = bits << 6 | *value;
  }
  // Missing sextets are shifted in as zeros, so the first byte always sits in bits 16 to 23.
  // Example "TWE=": the sextets 19, 22 and 4 give 79236, which shifts to 5071104 and yields the
  // bytes 77 and 97.
  bits <<= 6 * padding;
  // Refuses non-canonical text: with one "=", the low 2 bits of the third sextet must be zero;
  // with two, the low 4 bits of the second sextet must be zero.
  const std::uint32_t unused_mask = padding == 2 ? 0xFFFF : padding == 1 ? 0xFF : 0;
  if ((bits & unused_mask) != 0) return false;
  const std::size_t bytes = 3 - padding;
  for (std::size_t i = 0; i < bytes; ++i) {
    out.push_back(static_cast<char>((bits >> (16 - 8 * i)) & 0xFF));
  }
  return true;
}

Result<std::string> decode_base64(std::string_view text) {
  // Unpadded Base64 is refused. An empty text passes and decodes to no bytes.
  if (text.size() % 4 != 0) return fail(invalid_base64());
  std::string bytes;
  bytes.reserve(text.size() / 4 * 3);
  for (std::size_t start = 0; start < text.size(); start += 4) {
    const bool last = start + 4 == text.size();
    if (!decode_group(text.substr(start, 4), last, bytes)) return fail(invalid_base64());
  }
  return bytes;
}

}  // namespace

Result<std::string> decode_content(std::string_view content, FileEncoding encoding) {
  if (encoding == FileEncoding::Base64) return decode_base64(content);
  return std::string(content);
}

Result<std::string> decode_content(const WriteParams& params) {
  return decode_content(params.content, params.encoding);
}

Status content_limit_error(const RuntimeLimits& limits, std::uint64_t length) {
  // A length equal to the cap still passes.
  if (length <= limits.content_bytes_cap) return {};
  RuntimeError error = runtime_error(ErrorCode::LimitExceeded,
                                     "içerik " + std::to_string(length) + " bayt; en fazla " +
                                         std::to_string(limits.content_bytes_cap) +
                                         " bayta izin verilir");
  return fail(with_details(std::move(error),
                           Json{{"limit", "content_bytes"}, {"max", limits.content_bytes_cap}}));
}

}  // namespace orvex::runtime
