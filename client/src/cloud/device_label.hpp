// The name this computer is registered under as a device client.
#pragma once

#include <optional>
#include <string>

namespace orvex::client::cloud {

// $COMPUTERNAME trimmed of white space; where the variable is unset, the
// host name. None when the text is not UTF-8 or nothing is left after
// trimming (no name is made up then).
std::optional<std::string> device_label();

}  // namespace orvex::client::cloud
