#include "platform/tls_trust.hpp"

#include <gtest/gtest.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace orvex::client::platform {
namespace {

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) setenv(name, value, 1); else unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) setenv(name_, old_->c_str(), 1); else unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(TlsTrust, TakesTheCertFileVariableWhenSet) {
  ScopedEnv env(X509_get_default_cert_file_env(), "/tmp/test-ca.pem");
  EXPECT_EQ(trust_bundle_file(), "/tmp/test-ca.pem");
}

TEST(TlsTrust, FallsBackToTheSystemBundleWhenUnsetOrEmpty) {
  for (const char* value : {static_cast<const char*>(nullptr), ""}) {
    ScopedEnv env(X509_get_default_cert_file_env(), value);
    EXPECT_EQ(trust_bundle_file(), X509_get_default_cert_file());
  }
}

}  // namespace
}  // namespace orvex::client::platform
