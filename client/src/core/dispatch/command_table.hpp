// The table of UI commands: name, how it runs, its arguments and its body.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "client_core.hpp"
#include "dispatch/command_args.hpp"
#include "dispatch/ui_answer.hpp"

namespace orvex::client {

// Synchronous commands run one after another on one worker thread in arrival
// order; asynchronous ones run as tasks on a pool.
enum class RunMode { Sync, Async };

using CommandBody = UiAnswer (*)(ClientCore&, const TakenArgs&);

struct CommandSpec {
  std::string_view name;
  RunMode mode;
  std::vector<ArgSpec> args;
  CommandBody body;
};

std::span<const CommandSpec> command_table();

// Exact, case-sensitive match of the whole name; none for any other name.
const CommandSpec* find_command(std::string_view name);

}  // namespace orvex::client
