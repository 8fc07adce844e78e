// Command round trip through the stand-in service, the client's session and
// the runtime, beside its floors measured in the same run: the runtime alone
// over its pipes (the bridge's request call, no WebSocket), and a bare Beast
// echo over loopback with the same frame sizes. Also the client's memory per
// cached result relative to the result's compact size.
//   session_roundtrip_bench [rounds]
#include <malloc.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "roundtrip/floors.hpp"
#include "roundtrip/service_rounds.hpp"
#include "runtime_link/bridge.hpp"
#include "session/bridge_runtime.hpp"
#include "session/frames.hpp"
#include "session/live_session.hpp"
#include "support/self_rss.hpp"
#include "testing/test_service.hpp"

namespace {

using orvex::protocol::Json;
using namespace orvex::client;
using orvex::bench::request;
using orvex::bench::Stats;

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
  auto workspace = std::filesystem::temp_directory_path() / ("orvex-bench-" + std::to_string(::getpid()));
  orvex::bench::fill_workspace(workspace.string());

  orvex::service::TestService service;
  if (!service.start()) return 1;
  auto account = service.create_account("bench@example.com", "Correct-Horse-9");
  auto bridge = runtime_link::RuntimeBridge::create();
  if (!bridge->start_child({ORVEX_RUNTIME_BIN, workspace.string(), true})) return 1;

  auto list = request("directory.list", {{"path", "."}});
  auto read = request("file.read", {{"path", "big.txt"}});
  auto pipes = [&](const Json& req) { return orvex::bench::runtime_pipe_rounds(*bridge, req, rounds); };
  auto pipe_list = pipes(list);
  auto pipe_read = pipes(read);

  auto target = session::ws_target(service.base_url());
  auto connection = session::ws_connect_auth(*target, account->client_id, account->client_credential);
  if (!connection) return 1;
  struct NoBatch : session::BatchPrompter {
    std::optional<std::string> ask(const Json&, std::chrono::milliseconds, std::stop_token) override { return {}; }
  };
  auto live = session::LiveSession::start(std::move(*connection), std::make_shared<session::BridgeSessionRuntime>(bridge),
                                          std::make_shared<NoBatch>());
  service.await_client(account->client_id, std::chrono::seconds(5));
  std::string list_result, read_result;
  auto to_client = [&](orvex::service::OutgoingFrame frame) { return service.send(account->client_id, std::move(frame)); };
  auto through = [&](const Json& req, const std::string& prefix, std::string& sample) {
    return orvex::bench::service_command_rounds(service, to_client, req, prefix, rounds, sample);
  };
  auto full_list = through(list, "bench-list-", list_result);
  auto full_read = through(read, "bench-read-", read_result);

  auto echo_list = orvex::bench::echo_rounds(rounds, orvex::bench::command_frame(list), list_result);
  auto echo_read = orvex::bench::echo_rounds(rounds, orvex::bench::command_frame(read), read_result);

  auto print = [](const char* name, Stats full, Stats pipe, Stats echo) {
    std::printf("%-16s full p50 %8.0f us p99 %8.0f us | runtime alone p50 %8.0f p99 %8.0f | echo p50 %7.0f p99 %7.0f | "
                "full/(runtime+echo) p50 %.2f p99 %.2f\n",
                name, full.p50_us, full.p99_us, pipe.p50_us, pipe.p99_us, echo.p50_us, echo.p99_us,
                full.p50_us / (pipe.p50_us + echo.p50_us), full.p99_us / (pipe.p99_us + echo.p99_us));
  };
  print("directory.list", full_list, pipe_list, echo_list);
  print("file.read 1 MiB", full_read, pipe_read, echo_read);
  // The result cache goes with the child: the memory it held is what a
  // stop gives back.
  live->stop();
  live->wait_closed(std::chrono::seconds(5));
  malloc_trim(0);
  auto cached = orvex::bench::self_rss_kib();
  bridge->stop_child(std::chrono::seconds(2));
  malloc_trim(0);
  auto cleared = orvex::bench::self_rss_kib();
  double cached_bytes = rounds * static_cast<double>(list_result.size() + read_result.size());
  std::printf("cached results: %d x (%zu + %zu) bytes compact; freed with the cache %ld KiB: %.2f x the compact size\n",
              rounds, list_result.size(), read_result.size(), cached - cleared, (cached - cleared) * 1024.0 / cached_bytes);
  std::filesystem::remove_all(workspace);
  return 0;
}
