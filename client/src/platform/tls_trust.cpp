/*
 * Names the CA bundle: the file in OpenSSL's cert-file environment variable when set and
 * non-empty, else OpenSSL's default.
 */
#include "platform/tls_trust.hpp"

#include <openssl/x509.h>

#include <cstdlib>

namespace orvex::client::platform {

std::string trust_bundle_file() {
  if (const char* file = std::getenv(X509_get_default_cert_file_env()); file != nullptr && *file != '\0') {
    return file;
  }
  return X509_get_default_cert_file();
}

}  // namespace orvex::client::platform
