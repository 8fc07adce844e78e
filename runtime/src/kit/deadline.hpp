// The runtime's deadlines are the platform's.
#pragma once

#include "platform/deadline.hpp"

namespace orvex::runtime {

using platform::Deadline;
using platform::deadline_after;
using platform::deadline_after_ms;
using platform::deadline_passed;

}  // namespace orvex::runtime
