// The process groups of the children that the runtime still owns. When the
// runtime exits, every group left in the registry is killed, so no child tree
// outlives the runtime even where a holder never released its handle.
#pragma once

#include <sys/types.h>

namespace orvex::platform {

// Adds a group; the first call also arranges the sweep at exit.
void register_child_group(pid_t pgid);

// Removes a group, before its leader is reaped (its id may be reused after).
void unregister_child_group(pid_t pgid);

// SIGKILL to every registered group; what the runtime does at exit.
void sweep_child_groups();

}  // namespace orvex::platform
