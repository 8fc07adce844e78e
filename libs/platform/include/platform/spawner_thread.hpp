// The one thread from which the runtime forks its children.
//
// PR_SET_PDEATHSIG fires when the thread that forked the child ends, not when
// the process ends; so every fork happens on one thread that lives as long as
// the runtime. The thread blocks every signal, so a forked child inherits a
// fully blocked mask and no handler of the runtime can run in it before it
// resets its signals.
#pragma once

#include <functional>

namespace orvex::platform {

// Runs `job` on the spawner thread and returns when it has finished. Jobs run
// one at a time, in the order they arrive; keep them short (a fork).
void run_on_spawner_thread(std::move_only_function<void()> job);

}  // namespace orvex::platform
