// The runtime's one session: builds the shared objects, reads standard input
// line by line, routes every line by its kind, and at end of input drains the
// request tasks, stops the managed processes and returns the exit status.
#pragma once

#include <string_view>

#include "session/command_line.hpp"

namespace orvex::runtime {

// Exit status: 0 at end of input, 1 after a read failure or a refused
// dispatcher, 2 when the sandbox settings cannot be built.
int run_headless(const HeadlessOptions& options, int input_fd = 0, int output_fd = 1);

}  // namespace orvex::runtime
