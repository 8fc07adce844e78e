// Fast search of a fixed byte string. Candidates are the places where the
// needle's two rarest bytes both sit at their offsets, found 32 places at a
// time with AVX2 (16 without); each candidate is then compared whole. Many false candidates in one
// call hand over to memmem.
//
// With ASCII folding the needle must be ASCII-lower-case, and a haystack
// byte matches when its ASCII lower case equals the needle's byte, as if the
// haystack had been lower-cased first.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvex::runtime {

class LiteralFinder {
 public:
  LiteralFinder() = default;
  explicit LiteralFinder(std::string needle, bool ascii_fold = false);

  // The first occurrence starting at or after `from`, or npos. An empty
  // needle occurs everywhere.
  std::size_t find(std::string_view haystack, std::size_t from) const;

  const std::string& needle() const { return needle_; }

 private:
  bool matches_at(const char* at) const;
#ifdef __x86_64__
  // The candidate loop 32 places at a time, on processors with AVX2: the
  // first match from `start`, or npos with `start` at the first place not
  // looked at (the misses counted as in find).
  std::size_t find_avx2(const char* base, std::size_t last, std::size_t& start,
                        std::size_t& misses) const;
#endif

  std::string needle_;
  bool ascii_fold_ = false;
  std::size_t rare1_ = 0;  // offsets of the two rarest bytes (equal for one byte)
  std::size_t rare2_ = 0;
};

}  // namespace orvex::runtime
