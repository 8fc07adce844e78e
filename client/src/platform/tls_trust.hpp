// Where the client's TLS connections take their trust from: the system's CA
// bundle, or the file named by SSL_CERT_FILE (tests add the stand-in's CA that
// way). The HTTP client and the WebSocket both verify peers against this one
// file, so a certificate trusted by one is trusted by the other.
#pragma once

#include <string>

namespace orvex::client::platform {

// The CA bundle file: $SSL_CERT_FILE when set and not empty, else OpenSSL's
// compiled-in default file (Debian: /usr/lib/ssl/cert.pem, a link to the
// system bundle).
std::string trust_bundle_file();

}  // namespace orvex::client::platform
