/*
 * Builds ids from a prefix and a relaxed atomic counter that starts at 1.
 */
#include "runtime_link/runtime_ids.hpp"

#include <atomic>
#include <cstdint>

namespace orvex::client::runtime_link {
namespace {

std::atomic<std::uint64_t> runtime_id_counter{1};

}  // namespace

std::string new_runtime_id(std::string_view prefix) {
  const std::uint64_t n = runtime_id_counter.fetch_add(1, std::memory_order_relaxed);
  std::string digits = std::to_string(n);
  // Pads to a minimum width only: 42 gives "0000000000000042", while a number longer than 16
  // digits stays unpadded.
  if (digits.size() < 16) digits.insert(0, 16 - digits.size(), '0');
  std::string id(prefix);
  id.push_back('_');
  return id + digits;
}

std::string new_request_id() { return new_runtime_id("req"); }

}  // namespace orvex::client::runtime_link
