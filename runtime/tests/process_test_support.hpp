// Helpers for tests of child processes, shared with the platform's tests.
#pragma once

#include "child_test_support.hpp"

namespace orvex::runtime::testing {

using platform::testing::process_running;
using platform::testing::read_fd_to_end;
using platform::testing::wait_until_gone;

}  // namespace orvex::runtime::testing
