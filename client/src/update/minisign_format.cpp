/*
 * Parses minisign public keys and signatures from text into fixed-size byte arrays. split_lines
 * demands an exact line count, each data line goes through base64_decode_strict, and the decoded
 * blob must have its exact length and a known algorithm tag before its fields are copied out. The
 * key setting is Base64 twice over: once for the whole key text, then again for the data line
 * inside it.
 */
#include "update/minisign_format.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "update/base64_strict.hpp"

namespace orvex::client::update {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";
constexpr std::size_t kMaxLine = 8192;

// Lines split at "\n", each without a trailing "\r"; a final "\n" ends the
// last line rather than starting an empty one.
std::optional<std::vector<std::string_view>> split_lines(std::string_view text, std::size_t count) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A line too long, or one more line than count, fails at once; too few fail after the loop.
    // With count 2, "a\nb\n" passes but "a\nb\n\n" fails on its empty third line.
    if (line.size() > kMaxLine || lines.size() == count) return std::nullopt;
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  if (lines.size() != count) return std::nullopt;
  return lines;
}

template <std::size_t N>
void copy_bytes(std::array<std::uint8_t, N>& target, std::string_view source) {
  // Copies exactly N bytes without checking, so each caller slices the source to that length; the
  // size checks on the decoded blobs make those slices long enough.
  std::copy_n(source.begin(), N, target.begin());
}

}  // namespace

std::expected<MinisignKey, std::string> parse_public_key_text(std::string_view text) {
  auto lines = split_lines(text, 2);
  if (!lines || !(*lines)[0].starts_with(kUntrusted)) return std::unexpected("malformed public key");
  auto raw = base64_decode_strict((*lines)[1]);
  // A key blob is 42 bytes: a 2-byte algorithm tag, an 8-byte key id at offset 2 and a 32-byte
  // public key at offset 10.
  if (!raw || raw->size() != 42) return std::unexpected("malformed public key");
  if (raw->substr(0, 2) != "Ed") return std::unexpected("unsupported public key algorithm");
  MinisignKey key;
  copy_bytes(key.key_id, std::string_view(*raw).substr(2, 8));
  copy_bytes(key.public_key, std::string_view(*raw).substr(10, 32));
  return key;
}

std::expected<MinisignKey, std::string> parse_public_key_setting(std::string_view setting) {
  auto text = base64_decode_strict(setting);
  if (!text) return std::unexpected("malformed public key");
  return parse_public_key_text(*text);
}

std::expected<MinisignSignature, std::string> parse_signature_text(std::string_view text) {
  auto lines = split_lines(text, 4);
  if (!lines || !(*lines)[0].starts_with(kUntrusted) || !(*lines)[2].starts_with(kTrusted))
    return std::unexpected("malformed signature");
  auto raw = base64_decode_strict((*lines)[1]);
  auto global = base64_decode_strict((*lines)[3]);
  // A signature blob is 74 bytes: a 2-byte tag, an 8-byte key id at offset 2 and a 64-byte
  // signature at offset 10. The fourth line must decode to exactly 64 bytes of global signature.
  if (!raw || raw->size() != 74 || !global || global->size() != 64) return std::unexpected("malformed signature");
  MinisignSignature signature;
  const std::string_view algorithm = std::string_view(*raw).substr(0, 2);
  // "Ed" selects Legacy and "ED" Prehashed; the comparison is case-sensitive, and any other tag is
  // refused.
  if (algorithm == "Ed") {
    signature.algorithm = MinisignSignature::Algorithm::Legacy;
  } else if (algorithm == "ED") {
    signature.algorithm = MinisignSignature::Algorithm::Prehashed;
  } else {
    return std::unexpected("unsupported signature algorithm");
  }
  copy_bytes(signature.key_id, std::string_view(*raw).substr(2, 8));
  copy_bytes(signature.signature, std::string_view(*raw).substr(10, 64));
  // Keeps everything after the prefix, spaces included.
  signature.trusted_comment = std::string((*lines)[2].substr(kTrusted.size()));
  copy_bytes(signature.global_signature, *global);
  return signature;
}

std::string key_id_hex(const KeyId& id) {
  std::string hex;
  // Prints bytes from last to first: an id of bytes 01 to 08 gives "0807060504030201".
  for (std::size_t i = id.size(); i-- > 0;) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", id[i]);
    hex += digits;
  }
  return hex;
}

}  // namespace orvex::client::update
