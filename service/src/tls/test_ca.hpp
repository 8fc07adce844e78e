// A throw-away certificate authority and a server certificate it signs
// (subject alternative names localhost, 127.0.0.1 and ::1), made at start
// for serving HTTPS and WSS to tests that trust the CA.
#pragma once

#include <expected>
#include <string>

namespace orvex::service {

struct TlsMaterial {
  std::string ca_certificate_pem;
  std::string server_certificate_pem;  // the server certificate, then the CA
  std::string server_key_pem;
};

std::expected<TlsMaterial, std::string> make_test_tls_material();

}  // namespace orvex::service
