// Runs driven end to end through real sockets: the scripted agent sends its
// frames over the WebSocket to a tiny client that answers like the desktop
// client with its runtime, and the run's record is read back over HTTP.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "agent_factory.hpp"
#include "service_fixture.hpp"

namespace orvex::service::testing {
namespace {

namespace fs = std::filesystem;

// A runtime's result for each command type the scenarios send.
Json runtime_result(const std::string& type) {
  // Keyed by command type, so a scenario step that sends a type not listed here (for example
  // "process.start") still gets a successful result, but an empty object, through the fallback
  // below.
  static const std::map<std::string, Json> kResults = {
      {"directory.list", {{"entries", {{{"path", "README.md"}, {"kind", "file"}}}}}},
      {"file.read", {{"content", "# Proje\nTODO: testler\n"}, {"truncated", false}}},
      {"code.search", {{"matches", {{{"path", "README.md"}, {"line", 2}, {"text", "TODO: testler"}}}}}},
      {"terminal.run", {{"exit_code", 0}, {"stdout", "ok\n"}, {"stderr", ""}, {"timed_out", false}}},
      {"git.status", {{"branch", "main"}, {"entries", Json::array()}}},
      {"file.write", {{"bytes_written", 2}, {"created", true}}},
  };
  const auto found = kResults.find(type);
  return found == kResults.end() ? Json::object() : found->second;
}

// The runtime's refusal of a write the user denied at the prompt.
const Json kUserDenied = {{"code", "PERMISSION_DENIED"},
                          {"message", "izin verilmedi: fs.write"},
                          {"retryable", false},
                          {"details", {{"reason", "user_denied"}, {"required", "fs.write"}}}};

// What a frame asks for: a command's type, else the frame's type.
std::string what(Json frame) {
  // A command frame such as {"type":"command","request":{"type":"file.read"}} yields "file.read",
  // while a frame like {"type":"risk_query"} yields "risk_query"; a frame with no type yields "".
  if (frame["type"] == "command" && frame["request"].is_object()) return frame["request"].value("type", "");
  return frame.value("type", "");
}

// The members the desktop client reads of each frame of a run.
void expect_well_formed(Json frame, const std::string& run_id) {
  // The frame is taken by copy, so operator[] on a missing member inserts null instead of reading
  // a const object out of range, and the mismatch is reported by the EXPECT rather than crashing
  // the test.
  EXPECT_EQ(frame["v"], 1) << frame;
  EXPECT_EQ(frame["run_id"], run_id) << frame;
  const std::string type = frame.value("type", "");
  // Both commands and cancels must carry a non-empty command_id, since the client matches a cancel
  // to the command it stops by that id.
  if (type == "command" || type == "cancel") {
    EXPECT_FALSE(frame.value("command_id", "").empty()) << frame;
  }
  if (type == "command") {
    EXPECT_EQ(frame["request"]["kind"], "request") << frame;
    EXPECT_EQ(frame["request"]["command_id"], frame["command_id"]) << frame;
    EXPECT_TRUE(frame["request"]["params"].is_object()) << frame;
  }
  if (type == "risk_query") {
    EXPECT_FALSE(frame.value("risk_id", "").empty()) << frame;
    // Risk queries are expected only for shell-like commands; any other command_type fails here.
    EXPECT_TRUE(frame["command_type"] == "terminal.run" || frame["command_type"] == "process.start") << frame;
    EXPECT_FALSE(frame.value("command_text", "").empty()) << frame;
  }
  if (type == "batch_approval_request") {
    // ASSERT ends only this function, but it keeps the loop below from iterating a member list
    // that is not an array.
    ASSERT_TRUE(frame["members"].is_array()) << frame;
    for (Json member : frame["members"]) {
      for (const char* key : {"command_id", "command_type", "command_text"}) {
        EXPECT_TRUE(member[key].is_string()) << key << " " << frame;
      }
      EXPECT_TRUE(member["target_paths"].is_array()) << frame;
    }
  }
}

// A device client on a raw WebSocket: signs in with the auth frame, then
// answers frames the way the desktop client with its runtime does.
class ScriptedClient {
 public:
  // Sign-in succeeds only when the socket opens, the auth frame is sent and the very first text
  // reply equals the compact auth_ok string byte for byte; any other reply, spacing or key order
  // gives none.
  static std::optional<ScriptedClient> connect(std::uint16_t port, const std::string& id,
                                               const std::string& credential) {
    auto socket = RawWebSocket::open(port);
    if (!socket || !socket->send_text(auth_frame(id, credential))) return std::nullopt;
    // A missing reply is an empty optional, which never equals the string, so a timeout also ends
    // in none.
    if (socket->read_text() != R"({"type":"auth_ok","v":1})") return std::nullopt;
    return ScriptedClient(std::move(*socket));
  }

  // The next frame; none when nothing arrives within `timeout`.
  std::optional<Json> next(std::chrono::milliseconds timeout) {
    // A frame that is not a JSON object is recorded as a failure but still returned as an empty
    // object, so callers see that something arrived; what() of it is "" and answer() ignores it.
    auto text = socket_.read_text(timeout);
    if (!text) return std::nullopt;
    Json frame = Json::parse(*text, nullptr, false);
    EXPECT_TRUE(frame.is_object()) << *text;
    return frame.is_object() ? frame : Json::object();
  }

  // Keys come out sorted, as the desktop client writes them.
  bool send(Json frame) {
    frame["v"] = 1;
    return socket_.send_text(frame.dump());
  }

  // The reply echoes the command's command_id and run_id, and `outcome` goes under "result" on
  // success or under "error" on failure, never both.
  void command_result(const Json& command, bool success, const Json& outcome) {
    Json frame{{"type", "command_result"}, {"command_id", command.value("command_id", "")},
               {"run_id", command.value("run_id", "")}, {"success", success}};
    frame[success ? "result" : "error"] = outcome;
    EXPECT_TRUE(send(std::move(frame)));
  }

  // The answer to `frame`; frames that get none (cancel) are left alone.
  void answer(Json frame) {
    const std::string type = frame.value("type", "");
    if (type == "command") {
      const std::string command = what(frame);
      // Only file.write is refused when deny_writes is set; every other command gets its canned
      // result from runtime_result.
      if (deny_writes && command == "file.write") return command_result(frame, false, kUserDenied);
      return command_result(frame, true, runtime_result(command));
    }
    // Risk queries are always rated "ask", and batches are always approved with their member list
    // sent back unchanged.
    if (type == "risk_query") {
      EXPECT_TRUE(send({{"type", "risk_result"}, {"risk_id", frame["risk_id"]}, {"run_id", frame["run_id"]},
                        {"risk_class", "ask"}}));
    }
    if (type == "batch_approval_request") {
      EXPECT_TRUE(send({{"type", "batch_approval_response"}, {"batch_id", frame["batch_id"]},
                        {"run_id", frame["run_id"]}, {"decision", "approve"}, {"members", frame["members"]}}));
    }
  }

  // Read by answer() on every frame, so setting it after connecting affects all later file.write
  // commands of the run.
  bool deny_writes = false;  // the user refuses every write at the prompt

 private:
  explicit ScriptedClient(RawWebSocket socket) : socket_(std::move(socket)) {}
  RawWebSocket socket_;
};

// mkdtemp fills in the XXXXXX part in place; when it fails, path_ stays empty and the destructor
// removes nothing.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "orvex-scenario-contract-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempFolder() {
    // The error_code overload keeps remove_all from throwing inside a destructor.
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A scenario of the scenarios folder, chosen by a message starting "quick-look".
constexpr std::string_view kQuickLook = R"({"steps": [
  {"step": "risk_query", "ref": "risk", "command_type": "terminal.run", "command_text": "ls -la"},
  {"step": "await", "ref": "risk"},
  {"step": "command", "ref": "ls", "type": "terminal.run", "params": {"command": "ls -la"}, "activity": "listele"},
  {"step": "await", "ref": "ls", "verification": true},
  {"step": "set", "status": "completed", "stop_reason": "final_text", "result_summary": "Dosyadaki senaryo bitti."}
]})";

// Any other status, including null when the record lacks one, counts as a run still going.
bool has_ended(Json record) {
  const Json& status = record["status"];
  return status == "completed" || status == "failed" || status == "cancelled";
}

class ScenarioTest : public ServiceTest {
 protected:
  ScenarioTest() {
    // The scenario file and options_ must be ready in the constructor, because ServiceTest::SetUp
    // builds the service from options_ and reads nothing set later.
    std::ofstream(scenarios_.path() / "quick-look.json") << kQuickLook;
    AgentOptions agent;
    agent.scenarios_folder = scenarios_.path();
    agent.answer_wait = 3s;  // a frame left unanswered fails the run in seconds, not minutes
    agent.client_wait = 3s;
    agent.client_retry = 10ms;
    agent.cancel_wait = 3s;
    options_.driver_factory = scripted_agent_factory(std::move(agent));
    // With verification off, the account registered below can log in at once without a mailed
    // code.
    options_.require_email_verification = false;
  }

  // An account, its device client and a workspace, all through the HTTP API,
  // and that client connected.
  void SetUp() override {
    // Everything below goes through HTTP as the desktop client would, and each step needs the id
    // or token from the one before it.
    ServiceTest::SetUp();
    const Json credentials{{"email", "ada@example.test"}, {"password", "correct horse"}};
    ASSERT_EQ(call("POST", "/v1/auth/register", credentials).status, 201);
    token_ = call("POST", "/v1/auth/login", credentials).json().value("access_token", "");
    const RawReply device = call("POST", "/v1/clients", Json{{"device_label", "lab-pc"}}, token_);
    ASSERT_EQ(device.status, 201) << device.body;
    client_id_ = device.json()["client_id"];
    const RawReply workspace = call("POST", "/v1/workspaces", Json{{"display_name", "proj"}}, token_);
    ASSERT_EQ(workspace.status, 201) << workspace.body;
    workspace_id_ = workspace.json()["workspace_id"];
    // The client_credential exists only in the device's creation reply, so it is taken from there
    // and used once to sign in.
    auto connected = ScriptedClient::connect(service_->port(), client_id_, device.json()["client_credential"]);
    ASSERT_TRUE(connected);
    // The client lives in an optional because ScriptedClient has no default constructor and exists
    // only after a successful connect.
    client_.emplace(std::move(*connected));
  }

  // Returns "" when the reply has no run_id, so a failed start shows up as a failed EXPECT and
  // then empty frames.
  std::string start_run(const std::string& message) {
    const RawReply started = call(
        "POST", "/v1/agent/runs",
        Json{{"client_id", client_id_}, {"workspace_id", workspace_id_}, {"message", message}}, token_);
    EXPECT_EQ(started.status, 201) << started.body;
    return started.json().value("run_id", "");
  }

  Json run(const std::string& run_id) { return call("GET", "/v1/agent/runs/" + run_id, {}, token_).json(); }

  // Checks and answers every frame of the run until its record says it has
  // ended; what each frame asked for, in order.
  std::vector<std::string> serve(const std::string& run_id) {
    std::vector<std::string> asked;
    // The run's record is polled only after a 20 ms window with no frame, so all queued frames are
    // checked and answered before the loop can return; the whole wait is capped at 10 s.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (auto frame = client_->next(20ms)) {
        expect_well_formed(*frame, run_id);
        asked.push_back(what(*frame));
        client_->answer(*frame);
      } else if (has_ended(run(run_id))) {
        return asked;
      }
    }
    // On timeout the frames seen so far are both reported and returned, so the caller's comparison
    // also shows where the run stalled.
    ADD_FAILURE() << "the run did not end; frames so far: " << Json(asked);
    return asked;
  }

  TempFolder scenarios_;
  std::string token_;
  std::string client_id_;
  std::string workspace_id_;
  std::optional<ScriptedClient> client_;
};

using Steps = std::vector<std::pair<std::string, std::string>>;  // ad, durum

// Steps must be numbered by "sira" from 1 with no gaps; a record without activity_steps gives null
// there, which iterates as empty and yields no steps.
Steps activity(Json record) {
  Steps steps;
  for (Json step : record["activity_steps"]) {
    EXPECT_EQ(step["sira"], steps.size() + 1) << record;
    steps.emplace_back(step.value("ad", ""), step.value("durum", ""));
  }
  return steps;
}

struct Case {
  std::string message;
  bool deny_writes;
  std::vector<std::string> frames;  // what each frame asks for, in order
  std::string stop_reason;
  std::string summary;
  // file_path and verification are Json so that nullptr in a case means the record must hold JSON
  // null there.
  Json file_path;
  Json verification;
  Steps steps;
};

class ScenarioRunTest : public ScenarioTest, public ::testing::WithParamInterface<Case> {};

// The message alone picks the agent's scenario, and deny_writes is set before the run starts so
// the first file.write already sees it.
TEST_P(ScenarioRunTest, FramesArriveInOrderAndTheRunCompletes) {
  const Case& expected = GetParam();
  client_->deny_writes = expected.deny_writes;
  const std::string id = start_run(expected.message);
  EXPECT_EQ(serve(id), expected.frames);
  // Checked 20 ms after serve() has returned, which it does only after the run has ended.
  EXPECT_FALSE(client_->next(20ms)) << "a frame after the run ended";

  const Json record = run(id);
  EXPECT_EQ(record["status"], "completed") << record;
  EXPECT_EQ(record["stop_reason"], expected.stop_reason);
  EXPECT_EQ(record["result_summary"], expected.summary);
  EXPECT_EQ(record["file_path"], expected.file_path);
  EXPECT_EQ(record["verification_state"], expected.verification);
  EXPECT_EQ(record["orchestration_started"], true);
  EXPECT_EQ(record["cancel_requested"], false);
  EXPECT_EQ(activity(record), expected.steps);
}

// The "durum" of a finished step; a refused write is "olmadı" and a cancelled one "iptal edildi".
const std::string kDone = "oldu";

// The last case starts with "quick-look", so it runs the file scenario written in the constructor:
// its risk query produces no activity step, its command's step is named by its "activity" field
// ("listele"), and the awaited verification gives "success".
INSTANTIATE_TEST_SUITE_P(
    Scenarios, ScenarioRunTest,
    ::testing::Values(
        Case{"demo",
             false,
             {"directory.list", "file.read", "code.search", "file.write", "terminal.run", "git.status"},
             "final_text",
             "Çalışma alanı incelendi ve orvex-demo.txt yazıldı.",
             "orvex-demo.txt",
             "success",
             {{"directory.list", kDone},
              {"file.read", kDone},
              {"code.search", kDone},
              {"file.write", kDone},
              {"terminal.run", kDone},
              {"git.status", kDone}}},
        Case{"ask what is here",
             false,
             {"directory.list", "file.read"},
             "final_text",
             "Çalışma alanı okundu; hiçbir dosya değiştirilmedi.",
             nullptr,
             "not_applicable",
             {{"directory.list", kDone}, {"file.read", kDone}}},
        Case{"batch",
             false,
             {"batch_approval_request", "file.write", "file.write", "file.write"},
             "final_text",
             "Üç dosya tek onayla yazıldı.",
             "orvex-batch-c.txt",
             nullptr,
             {{"file.write", kDone}, {"file.write", kDone}, {"file.write", kDone}}},
        Case{"deny",
             true,
             {"file.write"},
             "user_denied",
             "Dosya yazma izni verilmedi; görev durduruldu.",
             nullptr,
             nullptr,
             {{"file.write", "olmadı"}}},
        Case{"quick-look at the files",
             false,
             {"risk_query", "terminal.run"},
             "final_text",
             "Dosyadaki senaryo bitti.",
             nullptr,
             "success",
             {{"listele", kDone}}}),
    [](const ::testing::TestParamInfo<Case>& info) {
      // The test name is the message's first word without hyphens: "quick-look at the files"
      // becomes "quicklook", and "demo" has no space, so find gives npos and the whole message is
      // kept.
      std::string name = info.param.message.substr(0, info.param.message.find(' '));
      std::erase(name, '-');
      return name;
    });

// A batch's members name the commands that follow it by their wire ids.
TEST_F(ScenarioTest, BatchMembersNameTheWritesThatFollow) {
  // The batch scenario sends exactly four frames, one batch request and three writes, and each is
  // answered so the run goes on to the next.
  const std::string id = start_run("batch");
  std::vector<Json> members;
  std::vector<Json> writes;
  for (int i = 0; i < 4; ++i) {
    auto frame = client_->next(3s);
    ASSERT_TRUE(frame);
    if (frame->value("type", "") == "batch_approval_request") members = (*frame)["members"];
    if (frame->value("type", "") == "command") writes.push_back(*frame);
    client_->answer(*frame);
  }
  ASSERT_EQ(members.size(), 3u);
  ASSERT_EQ(writes.size(), 3u);
  // Members and writes are paired by position: the i-th member must carry the i-th write's
  // command_id and a target_paths array holding only that write's path.
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(members[i]["command_id"], writes[i]["command_id"]);
    EXPECT_EQ(members[i]["target_paths"], Json::array({writes[i]["request"]["params"]["path"]}));
  }
}

// The user cancels while the write's permission prompt is open: the client
// is told to stop that command, and the run stays cancelled when the
// runtime's own CANCELLED result comes in afterwards.
TEST_F(ScenarioTest, CancelMidCommandStopsTheCommandInFlight) {
  const std::string id = start_run("demo");
  std::optional<Json> held;
  // Every frame before the first file.write is answered, and that write is kept unanswered, so the
  // command is still in flight when the cancel arrives.
  while (!held) {
    auto frame = client_->next(3s);
    ASSERT_TRUE(frame) << "no file.write came";
    if (what(*frame) == "file.write") {
      held = frame;
    } else {
      client_->answer(*frame);
    }
  }

  // The cancel reply already reports "cancelled" while the held command has not yet been answered.
  const RawReply cancelled = call("POST", "/v1/agent/runs/" + id + "/cancel", {}, token_);
  ASSERT_EQ(cancelled.status, 200);
  EXPECT_EQ(cancelled.json()["status"], "cancelled");

  auto cancel = client_->next(3s);
  ASSERT_TRUE(cancel);
  EXPECT_EQ((*cancel)["type"], "cancel");
  EXPECT_EQ((*cancel)["command_id"], (*held)["command_id"]);
  EXPECT_EQ((*cancel)["run_id"], id);
  EXPECT_EQ((*cancel)["v"], 1);
  // The runtime's late CANCELLED result is sent after the cancel frame; the checks below require
  // that it changes neither the status nor the frames that follow.
  client_->command_result(*held, false,
                          Json{{"code", "CANCELLED"}, {"message", "user_cancelled"}, {"retryable", false}});
  EXPECT_FALSE(client_->next(100ms)) << "a frame after the cancel";

  const Json record = run(id);
  EXPECT_EQ(record["status"], "cancelled") << record;
  EXPECT_EQ(record["stop_reason"], "user_cancelled");
  EXPECT_EQ(record["cancel_requested"], true);
  // The held write ends as "iptal edildi", and the cancel itself is recorded as a separate
  // finished step after it.
  EXPECT_EQ(activity(record), (Steps{{"directory.list", kDone},
                                     {"file.read", kDone},
                                     {"code.search", kDone},
                                     {"file.write", "iptal edildi"},
                                     {"cancel", kDone}}));
}

}  // namespace
}  // namespace orvex::service::testing
