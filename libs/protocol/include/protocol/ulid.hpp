// Prefixed ULIDs: "res_", "prm_", "proc_" followed by 26 Crockford base32
// characters (48 bits of wall-clock milliseconds, 80 random bits).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orvex::protocol {

// A fresh identifier `prefix` + ULID. Thread-safe: the generator is per thread,
// seeded from the operating system's random source.
std::string new_prefixed_id(std::string_view prefix);

// The ULID text of a given time and 80 random bits (high 16, low 64).
std::string ulid_text(std::uint64_t time_ms, std::uint16_t random_high, std::uint64_t random_low);

}  // namespace orvex::protocol
