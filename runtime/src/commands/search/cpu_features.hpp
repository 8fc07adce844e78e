// Processor features the search's byte loops choose their code by: the
// build targets plain x86-64, and the wider loops are compiled for their
// feature alone.
#pragma once

namespace orvex::runtime {

#ifdef __x86_64__
inline bool cpu_has_avx2() {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
}
#endif

}  // namespace orvex::runtime
