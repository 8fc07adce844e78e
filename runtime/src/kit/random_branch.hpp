// The runtime's races draw their first branch as the platform's do.
#pragma once

#include "platform/random_branch.hpp"

namespace orvex::runtime {

using platform::first_ready_branch;
using platform::random_branch;

}  // namespace orvex::runtime
