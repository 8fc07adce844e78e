// code.search end to end through the binary: the result on the wire, the
// protected-root shortcut, errors, the search's own deadline and an early
// cancellation.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "runtime_process.hpp"

namespace orvex::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using ::testing::HasSubstr;

std::vector<std::string> runtime_args(const TempDir& ws) {
  return {"--headless", "--workspace", ws.path(), "--permission", "allow", "--sandbox", "software"};
}

std::string search_request(const std::string& id, const json& params,
                           std::optional<std::uint64_t> timeout_ms = std::nullopt) {
  json request = {{"v", "0.1"},         {"kind", "request"},          {"command_id", id},
                  {"request_id", "r-" + id}, {"type", "code.search"}, {"params", params}};
  if (timeout_ms) request["timeout_ms"] = *timeout_ms;
  return request.dump();
}

void write(const TempDir& ws, const std::string& relative, const std::string& content) {
  std::filesystem::create_directories(std::filesystem::path(ws.file(relative)).parent_path());
  std::ofstream(ws.file(relative), std::ios::binary) << content;
}

json only_response(const RunResult& result) {
  EXPECT_EQ(result.stdout_lines.size(), 1U) << result.stderr_text;
  return result.stdout_lines.empty() ? json() : json::parse(result.stdout_lines[0]);
}

// The response of `id`, skipping other lines.
json await_response(RuntimeProcess& process, const std::string& id) {
  while (auto line = process.read_line(30s)) {
    json value = json::parse(*line);
    if (value["kind"] == "response" && value["command_id"] == id) return value;
  }
  ADD_FAILURE() << "no response for " << id;
  return json();
}

TEST(SearchE2e, ResultKeysComeOutInWireOrder) {
  TempDir ws;
  write(ws, "src/a.txt", "hello foo\n");
  const RunResult run = run_runtime(runtime_args(ws), {search_request("c", {{"query", "foo"}})});
  ASSERT_EQ(run.stdout_lines.size(), 1U) << run.stderr_text;
  EXPECT_THAT(run.stdout_lines[0],
              HasSubstr(R"("result":{"hits":[{"col":7,"kind":"other","line":1,"mode":"literal",)"
                        R"("path":"src/a.txt","preview":"hello foo"}],"mode":"literal","query":"foo",)"
                        R"("scanned_files":1,"skipped_files":0,"timed_out":false,"truncated":false})"));
}

TEST(SearchE2e, ProtectedRootsAnswerAtOnceWithoutReading) {
  TempDir ws;
  write(ws, ".env", "foo\n");
  write(ws, ".git/config", "foo\n");
  write(ws, "deps/node_modules/x/a.js", "foo\n");
  write(ws, "keys/server.pem", "foo\n");
  for (const std::string path : {".env", ".git", "deps/node_modules/x", "keys/server.pem", ".orvex", "nowhere/dist"}) {
    SCOPED_TRACE(path);
    const json response = only_response(
        run_runtime(runtime_args(ws), {search_request("c", {{"query", "foo"}, {"path", path}, {"mode", "regex"}})}));
    EXPECT_EQ(response["result"], (json{{"hits", json::array()}, {"mode", "regex"}, {"query", "foo"},
                                        {"scanned_files", 0}, {"skipped_files", 1}, {"timed_out", false},
                                        {"truncated", false}}))
        << response.dump();
  }
}

TEST(SearchE2e, Errors) {
  struct Case {
    json params;
    std::string code;
    json details;
  };
  const Case cases[] = {
      {{{"query", "(unclosed"}, {"mode", "regex"}}, "INVALID_REQUEST",
       {{"field", "query"}, {"reason", "invalid_regex"}}},
      {{{"query", "x"}, {"glob", "[a"}}, "INVALID_REQUEST", {{"field", "glob"}, {"reason", "invalid_params"}}},
      {{{"query", "x"}, {"max_matches", 201}}, "LIMIT_EXCEEDED", {{"limit", "max_matches"}, {"max", 200}}},
      {{{"query", "x"}, {"path", "missing"}}, "NOT_FOUND", {{"kind", "NotFound"}, {"path", "missing"}}},
  };
  TempDir ws;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params.dump());
    const json response = only_response(run_runtime(runtime_args(ws), {search_request("c", c.params)}));
    EXPECT_EQ(response["error"]["code"], c.code) << response.dump();
    EXPECT_EQ(response["error"]["details"], c.details) << response.dump();
  }
}

// A tree whose search takes seconds: every line a candidate, none a match.
class SlowTree : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string line = "ğ";
    while (line.size() < 200) line += " xab";
    std::string content;
    while (content.size() < 256 * 1024) content += line + "\n";
    for (int i = 0; i < 200; ++i) write(ws, "d" + std::to_string(i % 20) + "/f" + std::to_string(i), content);
  }
  const json params = {{"query", "\\bab"}, {"mode", "regex"}};
  TempDir ws;
};

TEST_F(SlowTree, TheSearchStopsAtItsOwnDeadline) {
  const json response =
      only_response(run_runtime(runtime_args(ws), {search_request("c", params, 100)}));
  ASSERT_TRUE(response.contains("result")) << response.dump();
  EXPECT_EQ(response["result"]["timed_out"], true);
  EXPECT_EQ(response["result"]["truncated"], true);
  EXPECT_LT(response["result"]["scanned_files"].get<int>(), 200);
}

TEST_F(SlowTree, CancellationAnswersAtOnce) {
  RuntimeProcess process(runtime_args(ws));
  process.send(search_request("c", params, 60'000));
  // The cancel must find the command running: a cancel for an unknown
  // command is dropped.
  std::this_thread::sleep_for(300ms);
  process.send(R"({"v":"0.1","kind":"cancel","command_id":"c"})");
  const auto start = std::chrono::steady_clock::now();
  const json response = await_response(process, "c");
  ASSERT_TRUE(response.contains("error")) << response.dump();
  EXPECT_EQ(response["error"]["code"], "CANCELLED") << response.dump();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  process.finish();
}

}  // namespace
}  // namespace orvex::test
