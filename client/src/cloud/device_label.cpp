/*
 * Finds the label this computer registers under, falling back to the host name.
 */
#include "cloud/device_label.hpp"

#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "text/unicode.hpp"

namespace orvex::client::cloud {
namespace {

std::optional<std::string> host_name() {
  char name[HOST_NAME_MAX + 1] = {};
  // Passing one byte less than the zeroed buffer keeps a terminating zero even when the name is
  // cut.
  if (::gethostname(name, sizeof name - 1) != 0) return std::nullopt;
  return std::string(name);
}

}  // namespace

std::optional<std::string> device_label() {
  const char* given = std::getenv("COMPUTERNAME");
  // A variable that is set but empty wins over the host name and then yields none.
  auto raw = given ? std::optional<std::string>(given) : host_name();
  if (!raw || !text::is_valid_utf8(*raw)) return std::nullopt;
  std::string label(text::trim_unicode_white_space(*raw));
  if (label.empty()) return std::nullopt;
  return label;
}

}  // namespace orvex::client::cloud
