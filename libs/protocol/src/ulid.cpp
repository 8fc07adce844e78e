/*
 * Makes time-ordered ids: 48 bits of Unix milliseconds followed by 80 random bits, written as 26
 * characters from a 32-symbol alphabet after a caller's prefix. Each thread owns its own
 * generator, seeded once.
 */
#include "protocol/ulid.hpp"

#include <cstdint>
#include <random>

#include "protocol/clock.hpp"

namespace orvex::protocol {

namespace {

// Thirty-two symbols, so each character carries exactly five bits.
constexpr char kAlphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

std::mt19937_64& thread_generator() {
  // thread_local gives each thread its own generator, seeded on first use, so no lock is needed.
  thread_local std::mt19937_64 generator = [] {
    std::random_device device;  // getrandom(2) on Linux
    std::seed_seq seed{device(), device(), device(), device(), device(), device()};
    return std::mt19937_64(seed);
  }();
  return generator;
}

}  // namespace

std::string ulid_text(std::uint64_t time_ms, std::uint16_t random_high, std::uint64_t random_low) {
  // 128-bit value: time in the top 48 bits, then 80 random bits.
  const unsigned __int128 value = (static_cast<unsigned __int128>(time_ms & 0xFFFFFFFFFFFFULL) << 80) |
                                  (static_cast<unsigned __int128>(random_high) << 64) | random_low;
  // 26 characters times 5 bits is 130 bits; the first character, at shift 125, holds only the top
  // three bits, so it is always '0' to '7'.
  std::string text(26, '0');
  // Filled from the last character backwards, lowest five bits first, so the text sorts by time.
  for (int i = 25; i >= 0; --i) {
    const int shift = (25 - i) * 5;
    text[static_cast<std::size_t>(i)] = kAlphabet[static_cast<unsigned>(value >> shift) & 31U];
  }
  return text;
}

std::string new_prefixed_id(std::string_view prefix) {
  auto& generator = thread_generator();
  const std::uint64_t low = generator();
  // Only the low 16 bits of a second draw are kept, making 80 random bits with low.
  const auto high = static_cast<std::uint16_t>(generator());
  std::string id(prefix);
  id += ulid_text(unix_time_ms(), high, low);
  return id;
}

}  // namespace orvex::protocol
