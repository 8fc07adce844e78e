/*
 * Wraps OpenSSL for the minisign check: a streaming BLAKE2b-512 hasher, a one-shot Ed25519
 * verifier, and verify_package, which combines them. verify_package first checks the key id again.
 * It then verifies the main signature over either the 64-byte digest or the whole package, read
 * through a read-only mapping. Last, it verifies the global signature over the signature bytes
 * followed by the trusted comment. OpenSSL objects made here are freed through unique_ptr
 * deleters.
 */
#include "update/signature_check.hpp"

#include <openssl/evp.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <memory>
#include <new>

namespace orvex::client::update {

namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// A read-only mapping of a whole file, unmapped when it goes.
class FileMapping {
 public:
  // An empty file counts as readable with no mapping, since mmap refuses a zero length. bytes()
  // then gives an empty view, so a legacy check verifies over an empty message.
  explicit FileMapping(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_size < 0) return;
    size_ = static_cast<std::size_t>(info.st_size);
    ok_ = true;
    if (size_ == 0) return;
    void* address = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
    if (address == MAP_FAILED) {
      ok_ = false;
      return;
    }
    address_ = address;
    ::madvise(address_, size_, MADV_SEQUENTIAL);
  }
  ~FileMapping() {
    if (address_ != nullptr) ::munmap(address_, size_);
  }
  FileMapping(const FileMapping&) = delete;
  FileMapping& operator=(const FileMapping&) = delete;

  bool ok() const { return ok_; }
  std::string_view bytes() const {
    return address_ == nullptr ? std::string_view() : std::string_view(static_cast<const char*>(address_), size_);
  }

 private:
  void* address_ = nullptr;
  std::size_t size_ = 0;
  bool ok_ = false;
};

std::string_view as_text(const std::array<std::uint8_t, 64>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

PackageHasher::PackageHasher() : context_(EVP_MD_CTX_new()) {
  // Failing to allocate or initialise the context throws, so every constructed hasher holds a
  // context ready for update.
  if (context_ == nullptr || EVP_DigestInit_ex(context_, EVP_blake2b512(), nullptr) != 1) throw std::bad_alloc();
}

PackageHasher::~PackageHasher() { EVP_MD_CTX_free(context_); }

void PackageHasher::update(std::string_view bytes) { EVP_DigestUpdate(context_, bytes.data(), bytes.size()); }

Blake2b512 PackageHasher::finish() {
  Blake2b512 digest{};
  unsigned int size = 0;
  EVP_DigestFinal_ex(context_, digest.data(), &size);
  return digest;
}

// Ed25519 takes no separate digest here, hence the null digest argument and the one-shot
// EVP_DigestVerify. Any setup failure counts as a failed check.
bool ed25519_verify(const std::array<std::uint8_t, 32>& public_key, const std::array<std::uint8_t, 64>& signature,
                    std::string_view message) {
  std::unique_ptr<EVP_PKEY, PkeyFree> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), public_key.size()));
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> context(EVP_MD_CTX_new());
  if (!key || !context) return false;
  if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  return EVP_DigestVerify(context.get(), signature.data(), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

std::expected<void, std::string> check_key_id(const MinisignKey& key, const MinisignSignature& signature) {
  if (key.key_id != signature.key_id) return std::unexpected("signature made with another key");
  return {};
}

std::expected<void, std::string> verify_package(const MinisignKey& key, const MinisignSignature& signature,
                                                const Blake2b512& digest, int package_fd) {
  // The key id is checked again so verify_package stands on its own, although download_package
  // already checked it before fetching.
  if (auto same_key = check_key_id(key, signature); !same_key) return same_key;
  bool valid = false;
  // Prehashed signs the 64-byte digest the caller hashed while downloading, so the file itself is
  // not read again.
  if (signature.algorithm == MinisignSignature::Algorithm::Prehashed) {
    valid = ed25519_verify(key.public_key, signature.signature, as_text(digest));
  } else {
    FileMapping package(package_fd);
    if (!package.ok()) return std::unexpected("cannot read the downloaded package");
    valid = ed25519_verify(key.public_key, signature.signature, package.bytes());
  }
  if (!valid) return std::unexpected("signature verification failed");
  // The global message is the 64 signature bytes followed by the trusted comment text, so a
  // 10-character comment gives a 74-byte message.
  std::string global_message(as_text(signature.signature));
  global_message += signature.trusted_comment;
  if (!ed25519_verify(key.public_key, signature.global_signature, global_message))
    return std::unexpected("trusted comment signature verification failed");
  return {};
}

}  // namespace orvex::client::update
