/*
 * Classifies file content as binary, not UTF-8, ASCII or UTF-8 in one pass, and provides the
 * byte-level line helpers the search uses. classify_content asks skip_plain_ascii to jump over
 * blocks that are all nonzero ASCII, using AVX2 when the CPU has it, then SSE2, then 8-byte words.
 * It then looks at the byte where the jump stopped: a 0 ends the pass, a lone ASCII byte is
 * stepped over, and a longer UTF-8 sequence is checked by utf8_sequence_length.
 */
#include "commands/search/search_text.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#ifdef __x86_64__
#include <immintrin.h>
#endif

#include "commands/search/cpu_features.hpp"
#include "text/unicode.hpp"

namespace orvex::runtime {

namespace {

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

#ifdef __x86_64__
// skip_plain_ascii's blocks of 64 bytes, with AVX2.
__attribute__((target("avx2"))) std::size_t skip_plain_ascii_avx2(const unsigned char* p, std::size_t n,
                                                                  std::size_t i) {
  // Each step tests 64 bytes. The OR of both loads has a high bit set if any byte is 0x80 or
  // above. cmpeq against zero sets 0xFF for every zero byte. A nonzero movemask of either stops
  // the loop at the start of that block.
  const __m256i zero = _mm256_setzero_si256();
  while (i + 64 <= n) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32));
    const __m256i zeros = _mm256_or_si256(_mm256_cmpeq_epi8(a, zero), _mm256_cmpeq_epi8(b, zero));
    if (_mm256_movemask_epi8(_mm256_or_si256(_mm256_or_si256(a, b), zeros)) != 0) break;
    i += 64;
  }
  return i;
}
#endif

// Bytes from `i` that are ASCII and not 0, in blocks; stops at the block
// holding the first other byte.
std::size_t skip_plain_ascii(const unsigned char* p, std::size_t n, std::size_t i) {
#ifdef __x86_64__
  // AVX2 is used only when the CPU reports it. The SSE2 and word loops after it then take whatever
  // smaller blocks are left.
  if (cpu_has_avx2()) i = skip_plain_ascii_avx2(p, n, i);
#endif
#ifdef __SSE2__
  const __m128i zero = _mm_setzero_si128();
  while (i + 32 <= n) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16));
    const __m128i zeros = _mm_or_si128(_mm_cmpeq_epi8(a, zero), _mm_cmpeq_epi8(b, zero));
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), zeros)) != 0) break;
    i += 32;
  }
#endif
  while (i + 8 <= n) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    // When no byte has its high bit set (checked on the next line), this value is nonzero exactly
    // when some byte is 0. A 0x00 byte borrows to 0xFF, and ~w keeps its high bit.
    const std::uint64_t zero_bytes = (w - 0x0101010101010101ULL) & ~w & 0x8080808080808080ULL;
    if ((w & 0x8080808080808080ULL) != 0 || zero_bytes != 0) break;
    i += 8;
  }
  return i;
}

}  // namespace

ContentKind classify_content(std::string_view content) {
  const auto* p = reinterpret_cast<const unsigned char*>(content.data());
  const std::size_t n = content.size();
  bool ascii = true;
  std::size_t i = 0;
  while (i < n) {
    i = skip_plain_ascii(p, n, i);
    if (i >= n) break;
    // A byte 0 ends the pass at once, so a bad sequence after it is never seen.
    if (p[i] == 0) return ContentKind::Binary;
    // This ASCII byte lies in a block the skip stopped at because of another byte, so it is
    // stepped over on its own.
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    const std::size_t length = text::utf8_sequence_length(content, i);
    // A length of 0 marks a malformed sequence at i.
    if (length == 0) return ContentKind::NotUtf8;
    ascii = false;
    i += length;
  }
  return ascii ? ContentKind::Ascii : ContentKind::Utf8;
}

bool is_ascii(std::string_view text) { return find_non_ascii(text, 0) == std::string_view::npos; }

std::size_t find_non_ascii(std::string_view text, std::size_t from) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = from;
  // Words are tested 8 bytes at a time only to get near the first high byte. The byte loop after
  // it finds the exact offset.
  while (i + 8 <= n) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    if ((w & 0x8080808080808080ULL) != 0) break;
    i += 8;
  }
  for (; i < n; ++i) {
    if (p[i] >= 0x80) return i;
  }
  return std::string_view::npos;
}

std::string_view ascii_lower_into(std::string_view text, std::string& buffer) {
  // The buffer only grows. Bytes past text.size() are left over from earlier calls and lie outside
  // the returned view.
  if (buffer.size() < text.size()) buffer.resize(text.size());
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  auto* to = reinterpret_cast<unsigned char*>(buffer.data());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = in[i];
    // As an unsigned char, c - 'A' is below 26 only for 'A' to 'Z'. '@' (64) wraps to 255 and 'a'
    // (97) gives 32, so both are left unchanged.
    to[i] = static_cast<unsigned char>(c + (static_cast<unsigned char>(c - 'A') < 26 ? 32 : 0));
  }
  return std::string_view(buffer.data(), text.size());
}

std::size_t count_newlines(std::string_view text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

std::size_t count_chars(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) count += is_continuation(static_cast<unsigned char>(c)) ? 0 : 1;
  return count;
}

std::size_t char_boundary_at_or_before(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  // An offset equal to the size is left as it is, and a continuation byte moves it back to its
  // lead byte.
  while (offset > 0 && offset < text.size() && is_continuation(static_cast<unsigned char>(text[offset]))) {
    --offset;
  }
  return offset;
}

std::string_view prefix_chars(std::string_view text, std::size_t max_chars) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_continuation(static_cast<unsigned char>(text[i]))) continue;
    // The prefix ends at the lead byte of character max_chars + 1. "héllo" with 2 gives "hé",
    // three bytes. With 0 it gives an empty view.
    if (chars == max_chars) return text.substr(0, i);
    ++chars;
  }
  return text;
}

std::string_view strip_cr(std::string_view line) {
  // Only one "\r" is removed, so "a\r\r" becomes "a\r".
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace orvex::runtime
