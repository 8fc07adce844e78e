// Running a deeply recursive job on a thread with a stack of a chosen size.
#pragma once

#include <cstddef>
#include <functional>

namespace orvex::runtime {

// Runs `job` to its end on a new thread whose stack holds at least
// `stack_bytes`, and waits for it. An exception of `job` is rethrown here.
// False when no such thread could be started (then `job` did not run).
bool run_with_stack(std::size_t stack_bytes, const std::function<void()>& job);

}  // namespace orvex::runtime
