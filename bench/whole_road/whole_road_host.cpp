// The stand-in service for whole_road_bench.py, in-process so that it can
// time commands at its side: it seeds one user, fills the workspace with the
// files the commands read, prints its base URL, then answers one command per
// line on standard input.
//   roundtrip ROUNDS  directory.list and file.read of big.txt sent
//       to the latest connected client, each timed from send to its result
//       frame; then the floors on the same workspace: the runtime alone over
//       its pipes and a bare WebSocket echo with the same frame sizes. One
//       JSON line: {"<command>": {"full"|"runtime"|"echo": [p50_us, p99_us]}}.
//   polls  how many run reads (GET /v1/agent/runs/<id>) the service answered.
// Runs are created and stay "queued": no agent drives them, so a client
// keeps polling a started run for as long as the benchmark wants.
//   whole_road_host RUNTIME_BIN WORKSPACE EMAIL PASSWORD
#include <chrono>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "roundtrip/floors.hpp"
#include "roundtrip/service_rounds.hpp"
#include "runtime_link/bridge.hpp"
#include "testing/test_service.hpp"

namespace {

using orvex::bench::Stats;
using orvex::protocol::Json;
using orvex::service::TestService;

Json pair(Stats s) { return Json::array({s.p50_us, s.p99_us}); }

bool await_connection(TestService& service, std::chrono::seconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (service.service().clients().open_connections() == 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

Json roundtrip(TestService& service, const std::string& runtime_bin, int rounds, const std::string& workspace) {
  if (!await_connection(service, std::chrono::seconds(30))) return {{"error", "no client connected"}};
  auto to_latest = [&](orvex::service::OutgoingFrame frame) { return service.send_to_latest(std::move(frame)); };
  const Json commands[] = {orvex::bench::request("directory.list", {{"path", "."}}),
                           orvex::bench::request("file.read", {{"path", "big.txt"}})};
  Json out = Json::object();
  std::string samples[2];
  for (int c = 0; c < 2; ++c) {
    const std::string type = commands[c]["type"];
    auto full = orvex::bench::service_command_rounds(service, to_latest, commands[c], "road-" + type + "-", rounds,
                                                     samples[c]);
    out[type]["full"] = pair(full);
  }
  auto bridge = orvex::client::runtime_link::RuntimeBridge::create();
  if (!bridge->start_child({runtime_bin, workspace, true})) return {{"error", "the runtime did not start"}};
  for (int c = 0; c < 2; ++c) {
    const std::string type = commands[c]["type"];
    out[type]["runtime"] = pair(orvex::bench::runtime_pipe_rounds(*bridge, commands[c], rounds));
    out[type]["echo"] = pair(orvex::bench::echo_rounds(rounds, orvex::bench::command_frame(commands[c]), samples[c]));
    out[type]["result_bytes"] = samples[c].size();
  }
  bridge->stop_child(std::chrono::seconds(2));
  return out;
}

std::size_t run_reads(TestService& service) {
  std::size_t count = 0;
  for (const auto& entry : service.requests()) {
    if (entry.method == "GET" && entry.target.rfind("/v1/agent/runs/", 0) == 0) ++count;
  }
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: whole_road_host RUNTIME_BIN WORKSPACE EMAIL PASSWORD\n");
    return 2;
  }
  const std::string runtime_bin = argv[1];
  const std::string workspace = argv[2];
  orvex::bench::fill_workspace(workspace);
  auto options = TestService::fast_options();
  options.seed_users = {{argv[3], argv[4]}};
  TestService service(options);
  if (auto started = service.start(); !started) {
    std::fprintf(stderr, "the service did not start: %s\n", started.error().c_str());
    return 1;
  }
  std::cout << service.base_url() << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command == "roundtrip") {
      int rounds = 0;
      words >> rounds;
      std::cout << roundtrip(service, runtime_bin, rounds, workspace).dump() << std::endl;
    } else if (command == "polls") {
      std::cout << run_reads(service) << std::endl;
    } else if (command == "quit") {
      break;
    } else {
      std::cout << Json{{"error", "unknown command"}}.dump() << std::endl;
    }
  }
  return 0;
}
