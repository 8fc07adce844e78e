// The start of a race's examination: when several branches of a wait are
// ready at once, none wins by its position.
#pragma once

#include <cstddef>
#include <random>

namespace orvex::platform {

// A uniformly drawn index in [0, branches), from a per-thread generator.
inline std::size_t random_branch(std::size_t branches) {
  thread_local std::minstd_rand generator{std::random_device{}()};
  return std::uniform_int_distribution<std::size_t>(0, branches - 1)(generator);
}

// The index of the first set flag, examining cyclically from a random start;
// `count` when none is set.
template <std::size_t N>
std::size_t first_ready_branch(const bool (&ready)[N]) {
  const std::size_t start = random_branch(N);
  for (std::size_t step = 0; step < N; ++step) {
    const std::size_t branch = (start + step) % N;
    if (ready[branch]) return branch;
  }
  return N;
}

}  // namespace orvex::platform
