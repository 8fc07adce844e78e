/*
 * Builds the runtime's headless arguments and starts it as a child with a stdin pipe, the client's
 * environment and working folder. A relative workspace is resolved against that folder before it
 * is created. The child gets the workspace as given and runs in that same folder. Also builds the
 * directory.list request used as the ready probe.
 */
#include "runtime_link/runtime_launch.hpp"

#include <unistd.h>

#include <cstring>

#include "platform/make_folders.hpp"
#include "runtime_link/bridge.hpp"

extern char** environ;

namespace orvex::client::runtime_link {
namespace {

std::vector<std::pair<std::string, std::string>> current_environment() {
  std::vector<std::pair<std::string, std::string>> env;
  // Each entry is split at its first '=', so values may contain '='; entries with no '=' or an
  // empty name are skipped.
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos || equals == 0) continue;
    env.emplace_back(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
  }
  return env;
}

std::string working_folder() {
  std::string buffer(4096, '\0');
  // The buffer doubles on ERANGE; any other failure falls back to "/".
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return "/";
    buffer.resize(buffer.size() * 2);
  }
  // c_str() cuts the result at the first NUL, dropping the buffer's unused tail.
  return std::string(buffer.c_str());
}

}  // namespace

std::vector<std::string> runtime_arguments(const std::string& workspace, bool bridge_permission, SandboxMode sandbox) {
  return {"--headless",
          "--workspace",
          workspace,
          "--permission",
          bridge_permission ? "bridge" : "deny",
          "--sandbox",
          std::string(sandbox_argument(sandbox)),
          "--shutdown-on-eof"};
}

std::expected<orvex::platform::ChildHandle, RuntimeChildError> spawn_runtime(const LaunchSpec& spec, SandboxMode sandbox) {
  const std::string cwd = working_folder();
  // Example: cwd "/home/u" and workspace "ws" give "/home/u/ws"; "/srv/ws" is kept as it is.
  const std::string absolute =
      !spec.workspace.empty() && spec.workspace.front() == '/' ? spec.workspace : orvex::platform::join_path(cwd, spec.workspace);
  if (auto made = orvex::platform::make_folders(absolute, 0755); !made) {
    return std::unexpected(runtime_error::Other{"workspace: " + std::string(std::strerror(made.error()))});
  }
  orvex::platform::ChildSpec child;
  // A bare name would be looked up in PATH; the runtime is always a path.
  child.program = spec.executable.find('/') == std::string::npos ? "./" + spec.executable : spec.executable;
  child.args = runtime_arguments(spec.workspace, spec.bridge_permission, sandbox);
  child.cwd = cwd;
  child.env = current_environment();
  child.stdin_pipe = true;
  auto started = orvex::platform::spawn_child(child);
  // The error text comes from strerror of the code the spawn returned.
  if (!started) return std::unexpected(runtime_error::Spawn{std::strerror(started.error())});
  return std::move(*started);
}

protocol::Json ready_probe_request(const std::string& command_id, const std::string& request_id) {
  // Listing "." of the workspace is the request; keys are written in sorted order like the other
  // runtime lines.
  return protocol::Json{{"command_id", command_id},
                        {"kind", "request"},
                        {"params", {{"path", "."}}},
                        {"request_id", request_id},
                        {"type", "directory.list"},
                        {"v", "0.1"}};
}

}  // namespace orvex::client::runtime_link
