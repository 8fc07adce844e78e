// Waiting for a command's child and killing its tree, with the runtime's
// errors for both. The child layer itself is the platform's.
#pragma once

#include <chrono>

#include "platform/child_process.hpp"
#include "protocol/runtime_error.hpp"

namespace orvex::runtime {

using platform::ChildHandle;
using platform::ChildSpec;
using platform::ExitStatus;
using platform::spawn_child;

inline constexpr std::chrono::milliseconds kKillWaitLimit{5000};

// IO_ERROR, retryable, "süreç başlatılamadı: {error}", details {"kind"}.
protocol::RuntimeError process_io_error(int error_number);

// IO_ERROR, retryable, "süreç ağacı sonlandırılamadı: {error}", details
// {"kind", "reason": "kill_tree_failed"}.
protocol::RuntimeError kill_tree_error(int error_number);

// The child's exit status once it has ended; a failed wait is process_io_error.
protocol::Result<ExitStatus> wait_child(const ChildHandle& child);

// Kills the child with all its descendants in its process group and waits up
// to `wait_limit` for the child's end. A child already gone counts as killed;
// a failed kill, or a child still there when the wait runs out (ETIMEDOUT),
// is kill_tree_error.
protocol::Status kill_tree(const ChildHandle& child, std::chrono::milliseconds wait_limit = kKillWaitLimit);

}  // namespace orvex::runtime
