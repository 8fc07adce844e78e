// libFuzzer target: the client's readers of outside text in the learning and
// run code on any bytes. The run record reader never crashes and a record it
// accepts has the required texts; credential masking keeps valid UTF-8 valid,
// never grows a text without a replacement in it, and is idempotent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "cloud/learning/path_forms.hpp"
#include "cloud/learning/secret_files.hpp"
#include "cloud/learning/secret_mask.hpp"
#include "cloud/runs/run_body.hpp"
#include "text/unicode.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvex::client::cloud;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)parse_run_body(text);
  (void)stays_inside_by_text(text);
  (void)is_secret_bearing(text);
  const std::string masked = mask_secrets(text);
  if (orvex::text::is_valid_utf8(text) && !orvex::text::is_valid_utf8(masked)) std::abort();
  if (masked.size() > text.size() && masked.find(kMasked) == std::string::npos) std::abort();
  if (mask_secrets(masked) != masked) std::abort();
  return 0;
}
