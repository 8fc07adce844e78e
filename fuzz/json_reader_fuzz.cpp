// libFuzzer target: the JSON reader against the library's own parser on any
// bytes. Both accept or both refuse, and accepted values are identical: the
// same types at every level, number kinds, double bits, keys and texts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "../libs/protocol/tests/json_reference.hpp"
#include "protocol/json_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvex::protocol;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // A small limit as well as the line limit, so depth refusals are reached often.
  for (const std::size_t depth : {std::size_t{127}, std::size_t{3}}) {
    const auto ours = read_json(text, depth);
    const auto theirs = reference::parse(text, depth);
    if (ours.has_value() != theirs.has_value()) std::abort();
    if (ours && (!reference::identical(*ours, *theirs) || ours->dump() != theirs->dump()))
      std::abort();
  }
  return 0;
}
