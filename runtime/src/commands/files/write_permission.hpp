// Whether the user could write a file in place. A replace by rename needs
// only the folder's permission, so an atomic write asks this first and
// refuses what an in-place write would be refused.
#pragma once

#include <string>
#include <string_view>

#include "protocol/runtime_error.hpp"

namespace orvex::runtime {

// PERMISSION_DENIED (as open_error of EACCES for `display`) when a regular
// file stands at `name` in the folder `folder` (a final link is replaced as
// itself and not judged) and either the user's own write bit is clear (the
// owner's bit, for the owner and for root, so a 0444 file is refused even
// to root) or faccessat(W_OK) refuses it. Nothing there passes.
protocol::Status check_writable(int folder, const std::string& name, std::string_view display);

}  // namespace orvex::runtime
