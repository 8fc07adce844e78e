// A terminal run: one command text through the session's shell in a folder of
// the workspace, awaited to its end (or killed with its whole tree) before
// the answer. Bounded by the command's timeout, its cancellation and an
// output limit shared by both streams.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "commands/command_support/current_request_id.hpp"
#include "commands/process/command_output.hpp"
#include "protocol/ndjson_writer.hpp"
#include "commands/process/process_params.hpp"
#include "kit/cancel_token.hpp"
#include "protocol/runtime_error.hpp"
#include "sandbox/sandbox_mode.hpp"

namespace orvex::runtime {

struct TerminalRun {
  std::string command;  // passed to the shell unchanged
  EnvParams env;        // the request's entries, filtered by child_env
  bool stream = false;  // forward output as events instead of collecting it
  std::string cwd;      // absolute, already resolved inside the workspace
  SandboxConfig sandbox;
  std::string root;
  ShellKind shell = ShellKind::Bash;
  std::uint64_t output_limit = 0;
  std::chrono::nanoseconds timeout{0};
  std::string command_id;
  std::shared_ptr<CurrentRequestId> request_id;
  std::shared_ptr<protocol::EventSink> sink;
};

// Spawns the shell, pumps both pipes and races the child's end, then the
// draining of its pipes, against the deadline and the cancellation. A
// deadline or a cancellation kills the tree and answers TIMEOUT "terminal
// komutu zaman aşımına uğradı" (details {"timeout_ms"}) or CANCELLED, unless
// the kill fails (its error). The deadline is taken after the spawn.
protocol::Result<CommandOutput> run_terminal(const TerminalRun& run, const CancelToken& cancel);

}  // namespace orvex::runtime
