// The minisign formats: a public key (an untrusted comment line, then the
// Base64 of "Ed", the 8-byte key id and the 32-byte Ed25519 key) and a
// signature (an untrusted comment line, the Base64 of the algorithm, the key
// id and the 64-byte signature, a trusted comment line, and the Base64 of the
// 64-byte global signature over the signature and the trusted comment).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace orvex::client::update {

using KeyId = std::array<std::uint8_t, 8>;

struct MinisignKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> public_key{};
};

struct MinisignSignature {
  // Legacy signs the file's bytes; Prehashed signs their BLAKE2b-512 digest.
  enum class Algorithm { Legacy, Prehashed };
  Algorithm algorithm = Algorithm::Prehashed;
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// The two-line public key text.
std::expected<MinisignKey, std::string> parse_public_key_text(std::string_view text);
// The Base64 of that text, as the application settings hold it.
std::expected<MinisignKey, std::string> parse_public_key_setting(std::string_view setting);
// The four-line signature text.
std::expected<MinisignSignature, std::string> parse_signature_text(std::string_view text);

// The key id as minisign prints it: 16 upper-case hex digits of the id read
// as a little-endian number.
std::string key_id_hex(const KeyId& id);

}  // namespace orvex::client::update
