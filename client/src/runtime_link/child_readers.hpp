// The three readers of a runtime child: its standard error copied to the
// client's behind "orvex-runtime: "; its standard output cut into lines on
// one thread and routed on another, so reading never waits for routing.
// The end of standard output (or a read failure, an invalid UTF-8 line among
// them) marks the record exited and fails every waiter at once.
#pragma once

#include <memory>

#include "platform/unique_fd.hpp"
#include "runtime_link/link_shared.hpp"

namespace orvex::client::runtime_link {

// Starts the readers of `record` on threads kept in `link`.
void start_child_readers(const std::shared_ptr<LinkShared>& link, const std::shared_ptr<ChildRecord>& record,
                         orvex::platform::UniqueFd stdout_fd, orvex::platform::UniqueFd stderr_fd);

// Routes one stdout line (without its line end) with the child lock held;
// returns an automatic permission answer to write, if any.
std::optional<std::string> route_stdout_line(std::string_view line, ChildRecord& child, PromptBroadcast& prompts);

// What the end of stdout does to the record, with the child lock held.
void mark_stdout_ended(ChildRecord& child);

}  // namespace orvex::client::runtime_link
