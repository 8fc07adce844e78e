/*
 * Checks the length, the alphabet and the placement of padding itself, then decodes with OpenSSL's
 * EVP_DecodeBlock and trims the bytes the padding stood for.
 */
#include "update/base64_strict.hpp"

#include <openssl/evp.h>

#include <cstddef>

namespace orvex::client::update {

namespace {

bool base64_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

}  // namespace

std::optional<std::string> base64_decode_strict(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  for (std::size_t i = 0; i + padding < text.size(); ++i) {
    if (!base64_letter(text[i])) return std::nullopt;
  }
  if (text.empty()) return std::string();
  std::string bytes(text.size() / 4 * 3, '\0');
  const int written = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                      reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (written < 0) return std::nullopt;
  // EVP_DecodeBlock counts padding as zero bytes: "QQ==" gives 3 written, less 2 padding, which
  // leaves one byte.
  bytes.resize(static_cast<std::size_t>(written) - padding);
  return bytes;
}

}  // namespace orvex::client::update
