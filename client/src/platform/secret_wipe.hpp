// Overwrites a secret's bytes before its memory is given back.
#pragma once

#include <openssl/crypto.h>

#include <string>

namespace orvex::client::platform {

inline void wipe_secret(std::string& secret) {
  if (!secret.empty()) OPENSSL_cleanse(secret.data(), secret.size());
  secret.clear();
}

}  // namespace orvex::client::platform
