/*
 * Searches a haystack for a fixed needle by first filtering start positions on two chosen needle
 * bytes and only then comparing the whole needle. The constructor picks those two offsets once
 * from a fixed table of byte frequencies. find runs the AVX2 block loop when the processor has it,
 * continues from the same start with 16-byte SSE2 blocks, and finishes the remaining positions one
 * at a time. The start position and the count of failed full comparisons carry over between these
 * stages, so each stage resumes where the previous one stopped; in exact mode, too many failures
 * hand the rest of the search to memmem.
 */
#include "commands/search/literal_find.hpp"

#include <cstdint>
#include <cstring>

#include "commands/search/cpu_features.hpp"

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#ifdef __x86_64__
#include <immintrin.h>
#endif

namespace orvex::runtime {

namespace {

// Bytes of source text from the most to the least common (a rough order);
// bytes not listed are rarer still.
constexpr std::string_view kByFrequency =
    " e\nt_ariosnclduphf(),;.=m*/\tgb-x>{}01\"vywkE[]T:S2A&RCILNDO#P+<!|MF3U4"
    "B8G56H79WVjqKzXYQZ\\'%?@$~`^J";

// Higher rank means more common: the space, listed first, scores the table's length, the last
// listed byte scores 1, and any byte not in the table scores 0, so a lower rank marks a rarer
// byte.
int byte_rank(unsigned char c) {
  const std::size_t at = kByFrequency.find(static_cast<char>(c));
  return at == std::string_view::npos ? 0 : static_cast<int>(kByFrequency.size() - at);
}

// Only A to Z and a to z change; every other byte, including those above 0x7F, passes through
// unchanged, which keeps folding to ASCII.
unsigned char ascii_lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }
char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// False candidates tolerated in one call before memmem takes over (exact
// search only; memmem has no folding).
constexpr std::size_t kMaxMisses = 256;

}  // namespace

#ifdef __x86_64__
// The attribute lets this one function use AVX2 instructions whatever the file's own target is;
// find calls it only after cpu_has_avx2 reports support, and reads back `start` and `misses`
// through the references so the SSE2 loop can resume.
__attribute__((target("avx2"))) std::size_t LiteralFinder::find_avx2(const char* base, std::size_t last,
                                                                     std::size_t& start,
                                                                     std::size_t& misses) const {
  const char low1 = needle_[rare1_], low2 = needle_[rare2_];
  // Without folding the upper-case vector equals the lower one, so the OR below is a plain
  // equality test.
  const __m256i l1 = _mm256_set1_epi8(low1), u1 = _mm256_set1_epi8(ascii_fold_ ? ascii_upper(low1) : low1);
  const __m256i l2 = _mm256_set1_epi8(low2), u2 = _mm256_set1_epi8(ascii_fold_ ? ascii_upper(low2) : low2);
  // A block covers starts start to start+31; requiring start+31 <= last keeps both loads in
  // bounds, since the rare offsets are below n and last+n-1 is the haystack's final byte. The miss
  // limit is checked once per block, so one block may add several misses past it.
  for (; start + 32 <= last + 1 && (ascii_fold_ || misses < kMaxMisses); start += 32) {
    const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(base + start + rare1_));
    const __m256i v2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(base + start + rare2_));
    const __m256i e1 = _mm256_or_si256(_mm256_cmpeq_epi8(v1, l1), _mm256_cmpeq_epi8(v1, u1));
    const __m256i e2 = _mm256_or_si256(_mm256_cmpeq_epi8(v2, l2), _mm256_cmpeq_epi8(v2, u2));
    // Bit k is set when both rare bytes match for start+k; clearing the lowest set bit each turn
    // visits candidates in increasing order, so the first confirmed one is the leftmost match.
    for (unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_and_si256(e1, e2))); mask != 0;
         mask &= mask - 1) {
      const std::size_t candidate = start + static_cast<std::size_t>(__builtin_ctz(mask));
      if (matches_at(base + candidate)) return candidate;
      ++misses;
    }
  }
  return std::string_view::npos;
}
#endif

LiteralFinder::LiteralFinder(std::string needle, bool ascii_fold)
    : needle_(std::move(needle)), ascii_fold_(ascii_fold) {
  const auto rank = [&](std::size_t i) { return byte_rank(static_cast<unsigned char>(needle_[i])); };
  // rare1_ becomes the lowest-ranked byte, with ties going to the earliest offset.
  for (std::size_t i = 1; i < needle_.size(); ++i) {
    if (rank(i) < rank(rare1_)) rare1_ = i;
  }
  // rare2_ is the lowest-ranked byte among the other offsets; with a one-byte needle the loop
  // below never changes it, so both offsets stay 0 and the filter tests the same byte twice.
  rare2_ = rare1_;
  for (std::size_t i = 0; i < needle_.size(); ++i) {
    if (i != rare1_ && (rare2_ == rare1_ || rank(i) < rank(rare2_))) rare2_ = i;
  }
}

bool LiteralFinder::matches_at(const char* at) const {
  if (!ascii_fold_) return std::memcmp(at, needle_.data(), needle_.size()) == 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(at);
  const auto* needle = reinterpret_cast<const unsigned char*>(needle_.data());
  for (std::size_t k = 0; k < needle_.size(); ++k) {
    if (ascii_lower(bytes[k]) != needle[k]) return false;
  }
  return true;
}

std::size_t LiteralFinder::find(std::string_view haystack, std::size_t from) const {
  const std::size_t n = needle_.size();
  // The || order matters: the subtraction runs only once from <= size is known, so it cannot wrap.
  if (from > haystack.size() || haystack.size() - from < n) return std::string_view::npos;
  if (n == 0) return from;
  const char* base = haystack.data();
  // Example: a 10-byte haystack and a 3-byte needle give last 7; the SSE2 loop needs start+16 <= 8
  // and never runs, so the scalar loop checks starts 0 to 7.
  const std::size_t last = haystack.size() - n;  // highest possible start
  const char low1 = needle_[rare1_], low2 = needle_[rare2_];
  const char up1 = ascii_fold_ ? ascii_upper(low1) : low1;
  const char up2 = ascii_fold_ ? ascii_upper(low2) : low2;
  std::size_t misses = 0;
  std::size_t start = from;
  // Counts every failed full comparison, the same count find_avx2 adds to through `misses`.
  const auto check = [&](std::size_t candidate) {
    if (matches_at(base + candidate)) return true;
    ++misses;
    return false;
  };
#ifdef __x86_64__
  // When AVX2 finds nothing, `start` has moved past the blocks it covered, so the SSE2 loop sees
  // fewer than 32 remaining starts, or all the rest if the miss limit stopped AVX2.
  if (cpu_has_avx2()) {
    const std::size_t found = find_avx2(base, last, start, misses);
    if (found != std::string_view::npos) return found;
  }
#endif
#ifdef __SSE2__
  const __m128i l1 = _mm_set1_epi8(low1), u1 = _mm_set1_epi8(up1);
  const __m128i l2 = _mm_set1_epi8(low2), u2 = _mm_set1_epi8(up2);
  for (; start + 16 <= last + 1 && (ascii_fold_ || misses < kMaxMisses); start += 16) {
    const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + start + rare1_));
    const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + start + rare2_));
    const __m128i e1 = _mm_or_si128(_mm_cmpeq_epi8(v1, l1), _mm_cmpeq_epi8(v1, u1));
    const __m128i e2 = _mm_or_si128(_mm_cmpeq_epi8(v2, l2), _mm_cmpeq_epi8(v2, u2));
    for (unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(e1, e2))); mask != 0;
         mask &= mask - 1) {
      const std::size_t candidate = start + static_cast<std::size_t>(__builtin_ctz(mask));
      if (check(candidate)) return candidate;
    }
  }
#endif
  // Reached with exact matching once the miss limit stops the block loops; memmem searches from
  // the current start to the haystack's end, and its pointer is turned back into an offset from
  // base.
  if (!ascii_fold_ && misses >= kMaxMisses) {
    const void* hit = ::memmem(base + start, haystack.size() - start, needle_.data(), n);
    return hit == nullptr ? std::string_view::npos
                          : static_cast<std::size_t>(static_cast<const char*>(hit) - base);
  }
  // Covers the starts the block loops left, or all of them when SSE2 is not built in, with the
  // same two-byte filter before the full comparison.
  for (; start <= last; ++start) {
    const char c1 = base[start + rare1_], c2 = base[start + rare2_];
    if ((c1 == low1 || c1 == up1) && (c2 == low2 || c2 == up2) && check(start)) return start;
  }
  return std::string_view::npos;
}

}  // namespace orvex::runtime
