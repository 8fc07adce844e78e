// The bridge's relay overhead against a minimal driver that writes the same
// request lines to the runtime's pipes and reads the answers itself, and the
// bridge's connect (spawn to probe answer) against starting the runtime
// bare and asking it the same probe. Prints times and ratios; one run.
// Usage: runtime_link_bench ORVEX_RUNTIME [N]
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/child_process.hpp"
#include "protocol/line_reader.hpp"
#include "runtime_link/bridge.hpp"

namespace {

using namespace orvex;
using Clock = std::chrono::steady_clock;
using protocol::Json;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// With an id: a whole line for the bare driver; without: what the bridge
// completes itself (command_id, request_id).
Json request(const std::string& id, const std::string& type, Json params) {
  Json line{{"v", "0.1"}, {"kind", "request"}, {"type", type}, {"params", std::move(params)}};
  if (!id.empty()) {
    line["command_id"] = id;
    line["request_id"] = id;
  }
  return line;
}

[[noreturn]] void fail(const char* what) {
  std::printf("failed: %s\n", what);
  std::fflush(stdout);
  std::abort();
}

// The runtime over its bare pipes: write a line, read lines until the answer.
class BareRuntime {
 public:
  BareRuntime(const std::string& runtime, const std::string& workspace) {
    platform::ChildSpec spec;
    spec.program = runtime;
    spec.args = {"--headless", "--workspace",     workspace, "--permission", "bridge",
                 "--sandbox",  "software", "--shutdown-on-eof"};
    spec.cwd = workspace;
    spec.env = {{"PATH", "/usr/bin:/bin"}};
    spec.stdin_pipe = true;
    auto started = platform::spawn_child(spec);
    if (!started) fail("spawn of the bare runtime");
    child_ = std::move(*started);
    in_ = child_.take_stdin();
    out_ = child_.take_stdout();
    reader_ = std::make_unique<protocol::LineReader>(out_.get());
  }
  ~BareRuntime() {
    in_.reset();
    (void)child_.wait();
  }
  std::string ask(const Json& line) {
    const std::string text = line.dump() + "\n";
    std::string_view rest = text;
    while (!rest.empty()) {
      const ssize_t wrote = ::write(in_.get(), rest.data(), rest.size());
      if (wrote <= 0) fail("write to the bare runtime");
      rest.remove_prefix(static_cast<std::size_t>(wrote));
    }
    while (true) {
      auto got = reader_->next();
      auto* read = std::get_if<protocol::LineRead>(&got);
      if (read == nullptr) fail("the bare runtime ended");
      if (read->text.find("\"kind\":\"response\"") != std::string::npos) return read->text;
    }
  }

 private:
  platform::ChildHandle child_;
  platform::UniqueFd in_;
  platform::UniqueFd out_;
  std::unique_ptr<protocol::LineReader> reader_;
};

struct Pair {
  double bridge_ms;
  double bare_ms;
};

void report(const char* name, Pair pair) {
  std::printf("%-34s bridge %9.2f ms   bare %9.2f ms   ratio %.2f\n", name, pair.bridge_ms, pair.bare_ms,
              pair.bridge_ms / pair.bare_ms);
}

Pair relay(const std::string& runtime, const std::string& workspace, int n, const std::string& type, const Json& params) {
  Pair pair{};
  {
    BareRuntime bare(runtime, workspace);
    bare.ask(request("warm", type, params));
    const auto start = Clock::now();
    for (int i = 0; i < n; ++i) bare.ask(request("b" + std::to_string(i), type, params));
    pair.bare_ms = ms_since(start);
  }
  auto bridge = client::runtime_link::RuntimeBridge::create(client::runtime_link::SandboxMode::Software);
  if (!bridge->start_child({runtime, workspace, true})) fail("start");
  (void)bridge->execute("bench", "warm", request("", type, params), std::chrono::seconds(60));
  const auto start = Clock::now();
  for (int i = 0; i < n; ++i) {
    auto frame = bridge->execute_service_command("bench", "c" + std::to_string(i), request("", type, params),
                                                 std::chrono::seconds(60));
    if (!frame || (*frame)["success"] != true) fail("a command through the bridge");
  }
  pair.bridge_ms = ms_since(start);
  return pair;
}

Pair connect(const std::string& runtime, const std::string& workspace, int n) {
  Pair pair{};
  auto start = Clock::now();
  for (int i = 0; i < n; ++i) {
    BareRuntime bare(runtime, workspace);
    bare.ask(request("cmd_ready_1", "directory.list", {{"path", "."}}));
  }
  pair.bare_ms = ms_since(start) / n;
  start = Clock::now();
  for (int i = 0; i < n; ++i) {
    auto bridge = client::runtime_link::RuntimeBridge::create(client::runtime_link::SandboxMode::Software);
    if (!bridge->start_child({runtime, workspace, true})) fail("start");
    bridge->stop_child(std::chrono::seconds(2));
  }
  pair.bridge_ms = ms_since(start) / n;
  return pair;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s ORVEX_RUNTIME [N]\n", argv[0]);
    return 2;
  }
  const std::string runtime = std::filesystem::absolute(argv[1]).string();
  const int n = argc > 2 ? std::atoi(argv[2]) : 500;
  std::string pattern = (std::filesystem::temp_directory_path() / "orvex-bench-XXXXXX").string();
  const std::string workspace = ::mkdtemp(pattern.data());
  for (int i = 0; i < 50; ++i) std::ofstream(workspace + "/f" + std::to_string(i) + ".txt") << "x";
  std::ofstream(workspace + "/big.txt") << std::string(1 << 20, 'a');
  // The runtime's stderr goes to /dev/null for the bare driver; the bridge's
  // is logged, so keep the comparison on stdout alone by silencing both.
  const int null = ::open("/dev/null", O_WRONLY);
  ::dup2(null, STDERR_FILENO);

  report("directory.list x N", relay(runtime, workspace, n, "directory.list", {{"path", "."}}));
  report("file.read 1 MiB x N/10", relay(runtime, workspace, n / 10, "file.read", {{"path", "big.txt"}}));
  report("connect (spawn to probe answer)", connect(runtime, workspace, 20));
  std::filesystem::remove_all(workspace);
  return 0;
}
