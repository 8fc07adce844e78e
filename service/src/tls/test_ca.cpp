/*
 * Makes, in memory, a P-256 certificate authority and a server certificate for localhost that it
 * signs. It returns both certificates and the server key as PEM. Keys and certificates are held in
 * unique_ptrs with the Free deleter, so every early return frees what was already made. Each
 * failing step becomes an error text drawn from OpenSSL's error queue.
 */
#include "tls/test_ca.hpp"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace orvex::service {

namespace {

// One overload per OpenSSL type, so each unique_ptr calls the matching free function.
struct Free {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
  void operator()(X509* cert) const { X509_free(cert); }
  void operator()(BIO* bio) const { BIO_free(bio); }
  void operator()(X509_EXTENSION* extension) const { X509_EXTENSION_free(extension); }
};
using Key = std::unique_ptr<EVP_PKEY, Free>;
using Cert = std::unique_ptr<X509, Free>;

std::string openssl_failure(const char* what) {
  char text[256] = "unknown error";
  // Takes the earliest queued error, then clears the rest so a later failure reports its own.
  unsigned long code = ERR_get_error();
  if (code != 0) ERR_error_string_n(code, text, sizeof text);
  ERR_clear_error();
  return std::string(what) + ": " + text;
}

bool add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  // Issuer and subject go into the context because values such as hash and keyid:always are
  // computed from those certificates.
  X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
  std::unique_ptr<X509_EXTENSION, Free> extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
  // X509_add_ext copies the extension, so the local one is freed either way.
  return extension && X509_add_ext(cert, extension.get(), -1) == 1;
}

Cert new_certificate(EVP_PKEY* key, const char* common_name, long serial) {
  Cert cert(X509_new());
  if (!cert) return nullptr;
  // The value 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // Valid from one hour before now, for 30 days: 60·60·24·30 = 2,592,000 seconds. The issuer is
  // left for the caller to set.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 60L * 60 * 24 * 30);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1,
                             0);
  return cert;
}

std::string pem_of(Cert& cert) {
  std::unique_ptr<BIO, Free> bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_X509(bio.get(), cert.get()) != 1) return {};
  char* data = nullptr;
  long size = BIO_get_mem_data(bio.get(), &data);
  // The memory BIO's data is not NUL-terminated, so its length is passed explicitly.
  return std::string(data, static_cast<std::size_t>(size));
}

std::string pem_of(Key& key) {
  std::unique_ptr<BIO, Free> bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) return {};
  char* data = nullptr;
  long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace

std::expected<TlsMaterial, std::string> make_test_tls_material() {
  Key ca_key(EVP_EC_gen("P-256"));
  Key server_key(EVP_EC_gen("P-256"));
  if (!ca_key || !server_key) return std::unexpected(openssl_failure("key generation"));

  Cert ca = new_certificate(ca_key.get(), "orvex-service test CA", 1);
  if (!ca) return std::unexpected(openssl_failure("CA certificate"));
  // Self-signed: the CA is its own issuer and its own extension context.
  X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
  // The subject key identifier has to be on the CA before the server certificate asks for
  // keyid:always from it.
  bool ca_ok = add_extension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE,pathlen:0") &&
               add_extension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign") &&
               add_extension(ca.get(), ca.get(), NID_subject_key_identifier, "hash") &&
               X509_sign(ca.get(), ca_key.get(), EVP_sha256()) > 0;
  if (!ca_ok) return std::unexpected(openssl_failure("CA certificate"));

  Cert server = new_certificate(server_key.get(), "localhost", 2);
  if (!server) return std::unexpected(openssl_failure("server certificate"));
  // Naming the CA as issuer and signing with the CA key lets a client that trusts the CA accept
  // this certificate.
  X509_set_issuer_name(server.get(), X509_get_subject_name(ca.get()));
  bool server_ok =
      add_extension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE") &&
      add_extension(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment") &&
      add_extension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth") &&
      add_extension(server.get(), ca.get(), NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1") &&
      add_extension(server.get(), ca.get(), NID_authority_key_identifier, "keyid:always") &&
      X509_sign(server.get(), ca_key.get(), EVP_sha256()) > 0;
  if (!server_ok) return std::unexpected(openssl_failure("server certificate"));

  // The server text is a chain, its own certificate followed by the CA's.
  TlsMaterial material{pem_of(ca), pem_of(server) + pem_of(ca), pem_of(server_key)};
  if (material.ca_certificate_pem.empty() || material.server_key_pem.empty()) {
    return std::unexpected(openssl_failure("PEM encoding"));
  }
  return material;
}

}  // namespace orvex::service
