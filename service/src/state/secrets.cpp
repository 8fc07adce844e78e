/*
 * Draws randomness from OpenSSL for hex tokens and six-digit codes, and hashes passwords with
 * scrypt under a fresh 16-byte salt. hash_password stores salt, hash and cost together, so
 * verify_password can recompute with the same inputs. verify_password then hands both hex texts to
 * same_secret, which compares them in time that does not depend on where they differ.
 */
#include "state/secrets.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdlib>
#include <vector>

#include "text/sha256.hpp"

namespace orvex::service {

namespace {

std::vector<unsigned char> random_bytes(std::size_t count) {
  std::vector<unsigned char> bytes(count);
  // RAND_bytes fails only when the generator cannot be seeded: nothing safe is left to do.
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) std::abort();
  return bytes;
}

std::vector<unsigned char> from_hex(std::string_view hex) {
  std::vector<unsigned char> bytes;
  // Only digits and lower-case a to f are accepted; any other character yields an empty vector,
  // which verify_password rejects.
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    int high = nibble(hex[i]);
    int low = nibble(hex[i + 1]);
    if (high < 0 || low < 0) return {};
    bytes.push_back(static_cast<unsigned char>(high * 16 + low));
  }
  return bytes;
}

std::string scrypt_hex(std::string_view password, const std::vector<unsigned char>& salt, const PasswordCost& cost) {
  unsigned char out[32];
  // Memory cap for scrypt: its working set of 128·n·r·p bytes plus 1 MiB. The defaults 16384, 8, 1
  // give 16,777,216 + 1,048,576 = 17,825,792 bytes.
  std::uint64_t max_memory = 128 * cost.n * cost.r * cost.p + (1u << 20);
  if (EVP_PBE_scrypt(password.data(), password.size(), salt.data(), salt.size(), cost.n, cost.r, cost.p,
                     max_memory, out, sizeof out) != 1) {
    // An empty text on failure can never equal a stored hash, because verify_password refuses an
    // empty stored one.
    return {};
  }
  return text::to_hex(out, sizeof out);
}

}  // namespace

std::string random_hex(std::size_t bytes) {
  auto drawn = random_bytes(bytes);
  return text::to_hex(drawn.data(), drawn.size());
}

std::string random_six_digits() {
  // Rejection sampling keeps every code equally likely.
  for (;;) {
    auto drawn = random_bytes(4);
    std::uint32_t value = (std::uint32_t{drawn[0]} << 24) | (std::uint32_t{drawn[1]} << 16) |
                          (std::uint32_t{drawn[2]} << 8) | drawn[3];
    // 4294000000 = 4294 × 1,000,000 is the largest such multiple below 2^32, so the values under
    // it spread evenly over 0 to 999999.
    constexpr std::uint32_t kLimit = 4294000000u;  // a multiple of 1,000,000
    if (value >= kLimit) continue;
    std::string code = std::to_string(value % 1000000);
    // Pads with zeros on the left: a draw of 5,000,012 leaves 12, returned as 000012.
    return std::string(6 - code.size(), '0') + code;
  }
}

PasswordHash hash_password(std::string_view password, const PasswordCost& cost) {
  auto salt = random_bytes(16);
  return PasswordHash{text::to_hex(salt.data(), salt.size()), scrypt_hex(password, salt, cost), cost};
}

bool verify_password(std::string_view password, const PasswordHash& stored) {
  auto salt = from_hex(stored.salt_hex);
  if (salt.empty() || stored.hash_hex.empty()) return false;
  return same_secret(scrypt_hex(password, salt, stored.cost), stored.hash_hex);
}

std::string secret_digest(std::string_view secret) { return text::sha256_hex(secret); }

bool same_secret(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace orvex::service
