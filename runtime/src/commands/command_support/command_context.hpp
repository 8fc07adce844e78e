// The seam between the pipeline and the command features: what an executor
// gets besides its own typed parameters. The pipeline fills it; a feature
// reads it and needs no pipeline header.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kit/cancel_token.hpp"
#include "protocol/ndjson_writer.hpp"
#include "protocol/runtime_error.hpp"
#include "sandbox/sandbox_mode.hpp"
#include "workspace/resolve_path.hpp"

namespace orvex::runtime {

class CurrentRequestId;
class FileLocks;
class ProcessManager;

struct RequestPath {
  ResolvedPath resolved;
  std::string name;  // "path", "path_read", "cwd" or "paths"
};

using RequestPaths = std::vector<RequestPath>;

// The effective limits of one command: its timeout and the caps of what it
// reads, prints, writes or lists.
struct CommandLimits {
  std::uint64_t read_max_bytes = 0;
  std::uint64_t output_max_bytes = 0;
  std::uint64_t content_max_bytes = 0;
  std::uint64_t max_entries = 0;
  std::uint64_t max_depth = 0;
  std::chrono::milliseconds timeout{0};
};

// Everything is borrowed for the duration of one execution.
struct CommandContext {
  const std::string& root;  // canonical workspace root
  const SandboxConfig& sandbox;
  ShellKind shell;
  FileLocks* file_locks;
  ProcessManager* processes;
  const std::shared_ptr<protocol::EventSink>& event_sink;
  const std::string& command_id;
  const RequestPaths& paths;
  const CommandLimits& limits;
  const CancelToken& token;
  // The request_id that the command's events carry (a waiting repeat takes it over).
  const std::shared_ptr<CurrentRequestId>& request_id;
};

const RequestPath* find_request_path(const RequestPaths& paths, std::string_view name);
std::vector<const RequestPath*> request_paths_named(const RequestPaths& paths, std::string_view name);

// The first resolved path under `key`, or resolved_path_missing.
protocol::Result<const ResolvedPath*> resolved_path(const CommandContext& context, std::string_view key);

}  // namespace orvex::runtime
