#include "text/base64_encode.hpp"

#include <openssl/evp.h>

#include <algorithm>

namespace orvex::text {

namespace {

// Input is encoded in pieces of whole 3-byte groups, so the int lengths of
// EVP_EncodeBlock never overflow and padding appears only at the very end.
constexpr std::size_t kPiece = 3 * 16384;

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string out((bytes.size() + 2) / 3 * 4, '\0');
  std::size_t written = 0;
  for (std::size_t start = 0; start < bytes.size(); start += kPiece) {
    const std::size_t length = std::min(kPiece, bytes.size() - start);
    // EVP_EncodeBlock writes a terminating NUL behind the text.
    std::string piece((length + 2) / 3 * 4 + 1, '\0');
    const int produced =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(piece.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data() + start),
                        static_cast<int>(length));
    out.replace(written, static_cast<std::size_t>(produced), piece, 0,
                static_cast<std::size_t>(produced));
    written += static_cast<std::size_t>(produced);
  }
  return out;
}

}  // namespace orvex::text
