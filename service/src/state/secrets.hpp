// Secrets of the service: random tokens and codes from OpenSSL's generator,
// salted password hashes (scrypt) and digests of high-entropy secrets.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orvex::service {

// scrypt cost; the defaults are the usual interactive-login values.
struct PasswordCost {
  std::uint64_t n = 16384;
  std::uint64_t r = 8;
  std::uint64_t p = 1;
};

struct PasswordHash {
  std::string salt_hex;
  std::string hash_hex;
  PasswordCost cost;
};

// `bytes` random bytes as lower-case hex (e.g. 32 for a 256-bit token).
std::string random_hex(std::size_t bytes);

// Six decimal digits, uniformly drawn.
std::string random_six_digits();

PasswordHash hash_password(std::string_view password, const PasswordCost& cost);

// Recomputes with the stored salt and cost; compares in constant time.
bool verify_password(std::string_view password, const PasswordHash& stored);

// SHA-256 hex of a secret that is already random (tokens, credentials).
std::string secret_digest(std::string_view secret);

// Constant-time equality of two texts of equal length; false otherwise.
bool same_secret(std::string_view a, std::string_view b);

}  // namespace orvex::service
