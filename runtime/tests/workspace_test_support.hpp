// Helpers for the workspace tests: the platform tests' temporary folder tree
// and working-folder guard.
#pragma once

#include "temp_tree.hpp"

namespace orvex::runtime::testing {

using platform::testing::ScopedCwd;
using platform::testing::TempTree;

}  // namespace orvex::runtime::testing
