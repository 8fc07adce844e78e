// Checking a package against a minisign signature with OpenSSL: the key ids
// must match, the signature must verify over the package (its bytes, or their
// BLAKE2b-512 digest in the prehashed form), and the global signature over
// the signature and the trusted comment must verify too, so a changed
// trusted comment is refused like a changed package.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "update/minisign_format.hpp"

struct evp_md_ctx_st;

namespace orvex::client::update {

using Blake2b512 = std::array<std::uint8_t, 64>;

// BLAKE2b-512 fed piece by piece, so a package is hashed as it arrives.
class PackageHasher {
 public:
  PackageHasher();
  ~PackageHasher();
  PackageHasher(const PackageHasher&) = delete;
  PackageHasher& operator=(const PackageHasher&) = delete;

  void update(std::string_view bytes);
  Blake2b512 finish();

 private:
  evp_md_ctx_st* context_;
};

bool ed25519_verify(const std::array<std::uint8_t, 32>& public_key, const std::array<std::uint8_t, 64>& signature,
                    std::string_view message);

// Refused before any download when the signature names another key.
std::expected<void, std::string> check_key_id(const MinisignKey& key, const MinisignSignature& signature);

// The whole check. `digest` is the package's BLAKE2b-512; `package_fd` is
// read (through a read-only mapping) only for the legacy form, which signs
// the bytes themselves.
std::expected<void, std::string> verify_package(const MinisignKey& key, const MinisignSignature& signature,
                                                const Blake2b512& digest, int package_fd);

}  // namespace orvex::client::update
