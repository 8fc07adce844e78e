/*
 * trust_bundle_file takes the path from the environment variable that OpenSSL names for its
 * certificate file when it is set and non-empty. Otherwise it uses OpenSSL's default bundle path.
 */
#include "platform/tls_trust.hpp"

#include <gtest/gtest.h>
#include <openssl/x509.h>

#include <string>

#include "platform/scoped_env.hpp"

namespace orvex::client::platform {
namespace {

using testing::ScopedEnv;

TEST(TlsTrust, TakesTheCertFileVariableWhenSet) {
  ScopedEnv env(X509_get_default_cert_file_env(), "/tmp/test-ca.pem");
  EXPECT_EQ(trust_bundle_file(), "/tmp/test-ca.pem");
}

TEST(TlsTrust, FallsBackToTheSystemBundleWhenUnsetOrEmpty) {
  // A null value leaves the variable unset, and an empty string sets it to nothing; both fall
  // back.
  for (const char* value : {static_cast<const char*>(nullptr), ""}) {
    ScopedEnv env(X509_get_default_cert_file_env(), value);
    EXPECT_EQ(trust_bundle_file(), X509_get_default_cert_file());
  }
}

}  // namespace
}  // namespace orvex::client::platform
