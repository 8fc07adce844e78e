// Fuzzes the policy file reader from raw bytes to the effective settings.
// Every input must end in a policy or in an error whose wire record can be
// written (its message is valid UTF-8).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "policy/policy_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvex::runtime;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  orvex::protocol::Result<LoadedPolicy> loaded = [&]() -> orvex::protocol::Result<LoadedPolicy> {
    auto file = parse_policy_text(text);
    if (!file) return orvex::protocol::fail(std::move(file.error()));
    return apply_policy_file(*file, PermissionDefaults{});
  }();
  if (!loaded) (void)orvex::protocol::error_record(loaded.error());
  return 0;
}
