// The exit watcher of a managed process: it pumps the process's output as
// "process.output" events (up to the output limit, both streams together),
// waits for the first of the process's end, its lifetime and a stop message,
// kills the tree when needed, waits until the output pipes are drained,
// emits one "process.exit" event, the last event of the process, and then
// records the end in the entry (so the shutdown, which waits until nothing
// runs, never leaves an exit event unwritten).
//
// A force stop or the shutdown cuts a waiting grace period short, and the
// lifetime keeps counting through a grace period. The draining is raced
// against the same stops and the lifetime, so a descendant that keeps the
// pipes open cannot keep the process's slot forever.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "commands/process/process_entry.hpp"
#include "protocol/ndjson_writer.hpp"
#include "commands/command_support/child_control.hpp"

namespace orvex::runtime {

struct WatchedProcess {
  ChildHandle child;
  std::chrono::milliseconds max_lifetime{0};
  std::shared_ptr<ProcessEntry> entry;
  std::shared_ptr<protocol::EventSink> sink;
  std::uint64_t output_limit = 0;
};

// Watches the process to its end; see above.
void process_exit_watcher(WatchedProcess process);

// Runs process_exit_watcher on the blocking pool; nobody waits for it.
void start_exit_watcher(WatchedProcess process);

}  // namespace orvex::runtime
