// Preparation and permission end to end through the binary: path confinement,
// the decision table with the policy file, the three prompter kinds and the
// second check for command lines that use the network.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "runtime_process.hpp"

namespace orvex::test {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;

// Every end-to-end run uses this command line: headless mode, the temporary workspace, the given
// prompter kind ("deny", "allow" or "bridge" in these tests) and the software sandbox. Only the
// prompter kind varies between tests.
std::vector<std::string> args_for(const TempDir& ws, const std::string& permission) {
  return {"--headless", "--workspace", ws.path(), "--permission", permission, "--sandbox", "software"};
}

// Builds one protocol request as single-line JSON, so it fits on one input line. The request_id is
// always "r-" plus the command id, and the bridge test depends on this when it checks the event's
// request_id.
std::string request(const std::string& id, const std::string& type, const json& params) {
  return json({{"v", "0.1"}, {"kind", "request"}, {"command_id", id}, {"request_id", "r-" + id},
               {"type", type}, {"params", params}})
      .dump();
}

// The .orvex folder is created first because an ofstream does not create missing directories. Any
// existing policy file is overwritten.
void write_policy(const TempDir& ws, const std::string& text) {
  std::filesystem::create_directories(ws.file(".orvex"));
  std::ofstream(ws.file(".orvex/policy.toml")) << text;
}

// Scans the audit log line by line and returns the first "result" record for the command id, or
// null if there is none. Indexing that null temporary turns it into an object and yields null, so
// a missing record compares equal to kNoPermission or nullptr. A malformed line makes json::parse
// throw.
json result_record(const TempDir& ws, const std::string& command_id) {
  for (const auto& line : split_lines(read_file(ws.file(".orvex/audit.jsonl")))) {
    json record = json::parse(line);
    if (record["kind"] == "result" && record["command_id"] == command_id) return record;
  }
  return nullptr;
}

// The error code of a response, or "" for a success.
std::string error_code(const json& response) {
  // The const operator[] lookups are only reached when "error" is present. The code is assumed to
  // be a string, and get throws otherwise.
  return response.contains("error") ? response["error"]["code"].get<std::string>() : "";
}

// Fails the test, showing stderr, unless the run printed exactly one line. With no output it
// returns null, which error_code reads as "".
json only_response(const RunResult& result) {
  EXPECT_EQ(result.stdout_lines.size(), 1U) << result.stderr_text;
  return result.stdout_lines.empty() ? json() : json::parse(result.stdout_lines[0]);
}

// ---------------------------------------------------------------------------
// Fixed prompters and the policy file.

struct DecisionCase {
  // Used both as the printed parameter and as the generated test name, so each name must be unique
  // and made of identifier characters.
  std::string name;
  std::string permission;  // --permission
  std::string policy;      // policy.toml text, empty for none
  std::string type;
  // Sent as the request's params exactly as given.
  json params;
  std::string code;        // the response's error code
  json audit_permission;   // the "result" record's permission
};

// gtest prints the parameter through this instead of dumping its bytes. This matters because one
// case carries a content string of over ten million characters.
void PrintTo(const DecisionCase& c, std::ostream* os) { *os << c.name; }

class Decisions : public ::testing::TestWithParam<DecisionCase> {};

// Each case gets a fresh workspace. The policy file is written before the process starts, since
// the runtime reads it at start-up. The test then checks both the single response and the audit
// record of command "c".
TEST_P(Decisions, AnswerAndAudit) {
  const DecisionCase& c = GetParam();
  TempDir ws;
  if (!c.policy.empty()) write_policy(ws, c.policy);
  const json response = only_response(run_runtime(args_for(ws, c.permission), {request("c", c.type, c.params)}));
  EXPECT_EQ(error_code(response), c.code) << response.dump();
  EXPECT_EQ(result_record(ws, "c")["permission"], c.audit_permission);
}

// Expected when the result record has no permission entry, or when there is no record at all.
const json kNoPermission = nullptr;

// A refusal in the audit log names the category and the reason. In the table, "policy" marks a
// refusal by the policy, and "user_denied" marks the "deny" prompter refusing an ask.
json denied(const std::string& category, const std::string& reason) {
  return {{"kind", "denied"}, {"permission", category}, {"reason", reason}};
}
json allowed(const std::string& category) { return {{"kind", "allowed"}, {"permission", category}}; }
// Only granted asks appear in this shape. An ask that was refused is recorded through denied with
// reason user_denied.
json asked(const std::string& category) {
  return {{"kind", "asked"}, {"permission", category}, {"granted", true}};
}

// Several cases fail after permission passed, with an error that is not a permission error.
// ReadAllowedByDefault gets NOT_FOUND because a.txt was never created, yet the audit shows
// allowed. In NetworkNeedsSecondCheck, exec is allowed by the policy, but the net check is still
// asked, so the "deny" prompter refuses with category net. Under "allow", the same command audits
// asked("exec"), the command's category, not net. DenyPatternBeatsGrant shows that a grant for
// exec does not pass a refused pattern.
INSTANTIATE_TEST_SUITE_P(
    Cases, Decisions,
    ::testing::Values(
        DecisionCase{"ReadAllowedByDefault", "deny", "", "file.read", {{"path", "a.txt"}},
                     "NOT_FOUND", allowed("fs.read")},
        DecisionCase{"WriteAskedAndDenied", "deny", "", "file.write", {{"path", "a.txt"}, {"content", "x"}},
                     "PERMISSION_DENIED", denied("fs.write", "user_denied")},
        DecisionCase{"WriteAskedAndAllowed", "allow", "", "file.write", {{"path", "a.txt"}, {"content", "x"}},
                     "", asked("fs.write")},
        DecisionCase{"GitStatusAllowed", "deny", "", "git.status", json::object(), "GIT_ERROR",
                     allowed("git.read")},
        DecisionCase{"GitCommitAsked", "deny", "", "git.commit", {{"message", "m"}}, "PERMISSION_DENIED",
                     denied("git.write", "user_denied")},
        DecisionCase{"PolicyDeniesReads", "allow", "[permissions]\nfs_read = \"deny\"\n", "file.read",
                     {{"path", "a.txt"}}, "PERMISSION_DENIED", denied("fs.read", "policy")},
        DecisionCase{"GrantSkipsThePrompt", "deny", "[workspace_grants]\npermissions = [\"fs.write\"]\n",
                     "file.write", {{"path", ".env"}, {"content", "x"}}, "", allowed("fs.write")},
        DecisionCase{"EnvFileReadIsAsked", "deny", "", "file.read", {{"path", "config/.env.local"}},
                     "PERMISSION_DENIED", denied("fs.read", "user_denied")},
        DecisionCase{"AllowListedCommandRunsWithoutPrompt", "deny", "", "terminal.run",
                     {{"command", "git status"}}, "", allowed("exec")},
        DecisionCase{"PolicyDeniesExecEvenAllowListed", "allow", "[permissions]\nexec = \"deny\"\n",
                     "terminal.run", {{"command", "ls"}}, "PERMISSION_DENIED", denied("exec", "policy")},
        DecisionCase{"DenyPatternBeatsGrant", "allow", "[workspace_grants]\npermissions = [\"exec\"]\n",
                     "terminal.run", {{"command", "rm -rf /"}}, "PERMISSION_DENIED", denied("exec", "policy")},
        DecisionCase{"SubstitutionIsNeverAllowListed", "deny", "", "terminal.run",
                     {{"command", "echo $(touch x)"}}, "PERMISSION_DENIED", denied("exec", "user_denied")},
        DecisionCase{"NetworkNeedsSecondCheck", "deny",
                     "[permissions]\nexec = \"allow\"\n", "terminal.run",
                     {{"command", "git fetch origin"}}, "PERMISSION_DENIED",
                     denied("net", "user_denied")},
        DecisionCase{"NetworkCheckAskedAuditsCommandCategory", "allow",
                     "[permissions]\nexec = \"allow\"\n", "terminal.run",
                     {{"command", "git fetch origin"}}, "", asked("exec")},
        DecisionCase{"OversizedContentRefusedAfterPermission", "allow", "", "file.write",
                     {{"path", "big.txt"}, {"content", std::string(10485761, 'x')}}, "LIMIT_EXCEEDED",
                     kNoPermission}),
    [](const auto& info) { return info.param.name; });

// Under the bridge, a deny-class command line is refused by the policy at once: the first output
// line is the error, not a permission.request event. The message text is compared exactly, and the
// details carry the risk class, the reasons array and the required category.
TEST(Permission, DenyLevelLineIsRefusedBeforeAnyPrompt) {
  TempDir ws;
  RuntimeProcess process(args_for(ws, "bridge"));
  process.send(request("c", "terminal.run", {{"command", "mkfs.ext4 /dev/sdb1"}}));
  // value_or("null") turns a missing line into JSON null instead of making the parse throw.
  const json response = json::parse(process.read_line().value_or("null"));
  EXPECT_EQ(response["error"]["message"], "izin verilmedi: exec");
  EXPECT_EQ(response["error"]["details"]["reason"], "policy");
  EXPECT_EQ(response["error"]["details"]["risk_class"], "deny");
  EXPECT_EQ(response["error"]["details"]["required"], "exec");
  EXPECT_TRUE(response["error"]["details"]["risk_reasons"].is_array());
  // finish ends the input and collects the remaining output. Empty stdout proves that no prompt
  // event was emitted.
  const RunResult rest = process.finish();
  EXPECT_TRUE(rest.stdout_lines.empty()) << "no permission.request event";
  EXPECT_EQ(result_record(ws, "c")["outcome"], "denied");
}

// ---------------------------------------------------------------------------
// The bridge: prompts as events, answers as lines.

json read_json(RuntimeProcess& process) {
  // Returns null at the end of output and fails the test with the stderr seen so far.
  auto line = process.read_line();
  EXPECT_TRUE(line.has_value()) << process.stderr_so_far();
  return line ? json::parse(*line) : json();
}

// Echoes the prompt_id from the event's data and the event's command_id. The decision string is
// matched exactly, as the wrong spelling in PromptEventAndAllowOnce shows.
std::string answer(const json& event, const std::string& decision) {
  return json({{"kind", "permission_response"}, {"prompt_id", event["data"]["prompt_id"]},
               {"command_id", event["command_id"]}, {"decision", decision}})
      .dump();
}

// The event carries seq 1 as the first event of the process. It also carries the request's
// request_id, the category, a detail line of type and path, the paths list, a risk class of "ask"
// and null reason and run_id.
TEST(Bridge, PromptEventAndAllowOnce) {
  TempDir ws;
  RuntimeProcess process(args_for(ws, "bridge"));
  process.send(request("c1", "file.write", {{"path", "src/a.txt"}, {"content", "x"}, {"create_dirs", true}}));
  const json event = read_json(process);
  EXPECT_EQ(event["kind"], "event");
  EXPECT_EQ(event["event"], "permission.request");
  EXPECT_EQ(event["seq"], 1);
  EXPECT_EQ(event["request_id"], "r-c1");
  const json& data = event["data"];
  EXPECT_EQ(data["permission"], "fs.write");
  EXPECT_EQ(data["detail"], "file.write src/a.txt");
  EXPECT_EQ(data["paths"], json({"src/a.txt"}));
  EXPECT_EQ(data["reason"], nullptr);
  EXPECT_EQ(data["risk_class"], "ask");
  EXPECT_EQ(data["run_id"], nullptr);
  EXPECT_EQ(data["prompt_id"].get<std::string>().size(), 30U);
  // A wrong decision spelling changes nothing; the right answer lets it run.
  json wrong = json::parse(answer(event, "ALLOW_ONCE"));
  // The process must ignore this answer, not close the prompt. Otherwise the correct answer below
  // would find no pending prompt.
  process.send(wrong.dump());
  process.send(answer(event, "allow_once"));
  const json response = read_json(process);
  EXPECT_EQ(response["success"], true) << response.dump();
  // Nothing is remembered: the same kind of request is asked again, seq 2.
  process.send(request("c2", "file.write", {{"path", "src/a.txt"}, {"content", "y"}}));
  // The event counter runs across the whole process, so the next prompt is seq 2.
  EXPECT_EQ(read_json(process)["seq"], 2);
  // The c2 prompt is never answered. Ending the input closes it, which is why c2's audit record
  // shows bridge_unavailable.
  process.finish();
  EXPECT_EQ(result_record(ws, "c1")["permission"], asked("fs.write"));
  EXPECT_EQ(result_record(ws, "c2")["permission"], denied("fs.write", "bridge_unavailable"));
}

// A refusal through the bridge has details with exactly reason and required, without the risk
// fields of a policy refusal. A delete request asks for fs.delete.
TEST(Bridge, DenyAnswer) {
  TempDir ws;
  RuntimeProcess process(args_for(ws, "bridge"));
  process.send(request("c1", "file.delete", {{"path", "a.txt"}}));
  process.send(answer(read_json(process), "deny"));
  const json response = read_json(process);
  EXPECT_EQ(response["error"]["details"], json({{"reason", "user_denied"}, {"required", "fs.delete"}}));
}

// With ask_timeout_secs = 1, the prompt expires after about a second, and the refusal with reason
// no_response arrives without any answer being sent. The first event is kept so that an answer to
// it can be sent after it expired.
TEST(Bridge, TimeoutThenNextPromptIsAskedNormally) {
  TempDir ws;
  write_policy(ws, "[permissions]\nask_timeout_secs = 1\n");
  RuntimeProcess process(args_for(ws, "bridge"));
  process.send(request("c1", "file.write", {{"path", "a.txt"}, {"content", "x"}}));
  const json first = read_json(process);
  EXPECT_EQ(read_json(process)["error"]["details"]["reason"], "no_response");
  // The abandoned prompt does not block the next one.
  process.send(request("c2", "file.write", {{"path", "b.txt"}, {"content", "x"}}));
  const json second = read_json(process);
  EXPECT_EQ(second["event"], "permission.request");
  process.send(answer(first, "allow_once"));  // late answer: ignored
  process.send(answer(second, "allow_once"));
  // Only the answer to the second prompt counts. The late answer to the first must produce no
  // output, or this line would read something else.
  EXPECT_EQ(read_json(process)["success"], true);
}

// Cancelling a command whose prompt is pending ends it with a fixed CANCELLED error that is not
// retryable.
TEST(Bridge, CancelWhilePromptWaits) {
  TempDir ws;
  RuntimeProcess process(args_for(ws, "bridge"));
  process.send(request("c1", "file.write", {{"path", "a.txt"}, {"content", "x"}}));
  read_json(process);
  process.send(R"({"v":"0.1","kind":"cancel","command_id":"c1","reason":"kullanıcı iptal etti"})");
  const json response = read_json(process);
  EXPECT_EQ(response["error"], json({{"code", "CANCELLED"}, {"message", "komut iptal edildi"}, {"retryable", false}}));
  // A repeat is answered from the cache with the same refusal, no new prompt.
  process.send(request("c1", "file.write", {{"path", "a.txt"}, {"content", "x"}}));
  EXPECT_EQ(read_json(process)["error"]["code"], "CANCELLED");
  // A new command is prompted normally, which shows the cancelled prompt no longer occupies the
  // bridge.
  process.send(request("c2", "file.write", {{"path", "b.txt"}, {"content", "x"}}));
  EXPECT_EQ(read_json(process)["event"], "permission.request");
  process.finish();
  // The audit gives the cancelled command outcome "cancelled" and no permission entry.
  const json record = result_record(ws, "c1");
  EXPECT_EQ(record["outcome"], "cancelled");
  EXPECT_EQ(record["permission"], nullptr);
}

// Only one prompt may be pending. A second command that needs a prompt is refused at once with
// prompt_busy, while the first keeps waiting and then completes, so the next line is c1's
// response.
TEST(Bridge, SecondConcurrentPromptIsBusy) {
  TempDir ws;
  RuntimeProcess process(args_for(ws, "bridge"));
  process.send(request("c1", "file.write", {{"path", "a.txt"}, {"content", "x"}}));
  const json first = read_json(process);
  process.send(request("c2", "file.write", {{"path", "b.txt"}, {"content", "x"}}));
  EXPECT_EQ(read_json(process)["error"]["details"]["reason"], "prompt_busy");
  process.send(answer(first, "allow_once"));
  EXPECT_EQ(read_json(process)["command_id"], "c1");
}

// A line that is not JSON ends the pending prompt with bridge_unavailable, but later commands
// still get prompt events.
TEST(Bridge, MalformedLineClosesThePendingPromptOnly) {
  TempDir ws;
  RuntimeProcess process(args_for(ws, "bridge"));
  process.send(request("c1", "file.write", {{"path", "a.txt"}, {"content", "x"}}));
  read_json(process);
  process.send("{not json");
  EXPECT_EQ(read_json(process)["error"]["details"]["reason"], "bridge_unavailable");
  process.send(request("c2", "file.write", {{"path", "b.txt"}, {"content", "x"}}));
  EXPECT_EQ(read_json(process)["event"], "permission.request");
}

// When input ends while a prompt is pending, that command is answered with bridge_unavailable, and
// the process still exits with status 0.
TEST(Bridge, EndOfInputAnswersPendingPromptAndLaterOnes) {
  TempDir ws;
  RuntimeProcess process(args_for(ws, "bridge"));
  process.send(request("c1", "file.write", {{"path", "a.txt"}, {"content", "x"}}));
  read_json(process);
  // Only the refusal follows the event that was already read, so stdout holds exactly one line.
  const RunResult result = process.finish();
  ASSERT_EQ(result.stdout_lines.size(), 1U);
  EXPECT_EQ(json::parse(result.stdout_lines[0])["error"]["details"]["reason"], "bridge_unavailable");
  EXPECT_EQ(result.status, 0);
}

// A command line that uses the network is asked twice: first exec, with the working folder "." and
// the command text, then net. Both must be allowed before the command runs, and the audit records
// only asked("exec").
TEST(Bridge, NetworkCommandIsAskedTwice) {
  TempDir ws;
  RuntimeProcess process(args_for(ws, "bridge"));
  // The workspace is no repository, so the fetch ends at once without network.
  process.send(request("c1", "terminal.run", {{"command", "git fetch origin"}}));
  const json exec = read_json(process);
  EXPECT_EQ(exec["data"]["permission"], "exec");
  EXPECT_EQ(exec["data"]["cwd"], ".");
  EXPECT_EQ(exec["data"]["command_text"], "git fetch origin");
  process.send(answer(exec, "allow_once"));
  const json net = read_json(process);
  EXPECT_EQ(net["data"]["permission"], "net");
  process.send(answer(net, "allow_once"));
  EXPECT_EQ(read_json(process)["success"], true);
  process.finish();
  EXPECT_EQ(result_record(ws, "c1")["permission"], asked("exec"));
}

// ---------------------------------------------------------------------------
// Path confinement.

struct EscapeCase {
  // Used as the printed parameter and as the test name.
  std::string name;
  std::string type;
  json params;
  std::string code;
  // Expected in the error details next to the field name.
  std::string reason;
};

void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }

class PathEscapes : public ::testing::TestWithParam<EscapeCase> {};

// Builds one layout for every case. "out" links to a folder outside the workspace, "secret-link"
// links to a file outside, "dangling" links to a missing inner folder, and "magic" links through
// /proc/self/root. The run uses the "allow" prompter, so any refusal comes from path checks. The
// last two expectations prove that nothing leaked out: secret.txt is unchanged, and the outside
// folder still holds only that one entry.
TEST_P(PathEscapes, RefusedWithReasonAndField) {
  const EscapeCase& c = GetParam();
  TempDir outside;
  TempDir ws;
  std::filesystem::create_directories(ws.file("inner"));
  std::ofstream(outside.file("secret.txt")) << "secret";
  std::filesystem::create_directory_symlink(outside.path(), ws.file("out"));
  std::filesystem::create_symlink(outside.file("secret.txt"), ws.file("secret-link"));
  std::filesystem::create_directory_symlink(ws.file("missing"), ws.file("dangling"));
  std::filesystem::create_directory_symlink("/proc/self/root/etc", ws.file("magic"));
  const json response = only_response(run_runtime(args_for(ws, "allow"), {request("c", c.type, c.params)}));
  EXPECT_EQ(error_code(response), c.code) << response.dump();
  EXPECT_EQ(response["error"]["details"]["reason"], c.reason) << response.dump();
  // Requests with a cwd report that field. All others report "path".
  EXPECT_EQ(response["error"]["details"]["field"], c.params.contains("cwd") ? "cwd" : "path");
  EXPECT_EQ(read_file(outside.file("secret.txt")), "secret");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outside.path()), {}), 1);
}

// "C:x" counts as absolute. "con.txt" is a reserved device name. ".GIT/config" in upper case is
// still protected. "inner/.." resolves to the workspace root itself and is refused as
// workspace_root, not as an escape. A link to a missing folder gives unresolvable_link, not
// symlink_escape. WorkingFolderOutside checks that the cwd of terminal.run is confined like a
// path.
INSTANTIATE_TEST_SUITE_P(
    Cases, PathEscapes,
    ::testing::Values(
        EscapeCase{"DotDot", "file.read", {{"path", "../x"}}, "PATH_OUTSIDE_WORKSPACE", "escapes_root"},
        EscapeCase{"DotDotDeep", "file.write", {{"path", "inner/../../x"}, {"content", ""}},
                   "PATH_OUTSIDE_WORKSPACE", "escapes_root"},
        EscapeCase{"Absolute", "file.read", {{"path", "/etc/passwd"}}, "PATH_OUTSIDE_WORKSPACE", "absolute_path"},
        EscapeCase{"Drive", "file.read", {{"path", "C:x"}}, "PATH_OUTSIDE_WORKSPACE", "absolute_path"},
        EscapeCase{"Backslash", "file.read", {{"path", "inner\\x"}}, "INVALID_REQUEST", "backslash"},
        EscapeCase{"Device", "file.read", {{"path", "con.txt"}}, "INVALID_REQUEST", "reserved_name"},
        EscapeCase{"FolderLinkOutside", "file.write", {{"path", "out/new.txt"}, {"content", "x"}},
                   "PATH_OUTSIDE_WORKSPACE", "symlink_escape"},
        EscapeCase{"FolderLinkOutsideRead", "file.read", {{"path", "out/secret.txt"}},
                   "PATH_OUTSIDE_WORKSPACE", "symlink_escape"},
        EscapeCase{"FileLinkOutsideRead", "file.read", {{"path", "secret-link"}},
                   "PATH_OUTSIDE_WORKSPACE", "symlink_escape"},
        EscapeCase{"DanglingInnerLink", "file.write", {{"path", "dangling/x/y.txt"}, {"content", "x"}},
                   "PATH_OUTSIDE_WORKSPACE", "unresolvable_link"},
        EscapeCase{"MagicLink", "directory.list", {{"path", "magic"}}, "PATH_OUTSIDE_WORKSPACE",
                   "symlink_escape"},
        EscapeCase{"WorkingFolderOutside", "terminal.run", {{"command", "ls"}, {"cwd", "out"}},
                   "PATH_OUTSIDE_WORKSPACE", "symlink_escape"},
        EscapeCase{"GitDirWrite", "file.write", {{"path", ".GIT/config"}, {"content", "x"}},
                   "PERMISSION_DENIED", "protected_path"},
        EscapeCase{"RuntimeDirRead", "file.read", {{"path", ".orvex/policy.toml"}}, "PERMISSION_DENIED",
                   "protected_path"},
        EscapeCase{"WorkspaceRootWrite", "file.write", {{"path", "inner/.."}, {"content", "x"}},
                   "INVALID_REQUEST", "workspace_root"}),
    [](const auto& info) { return info.param.name; });

// code.search may take .orvex as its path and succeeds, but directory.list on it is refused as
// protected_path. Responses are keyed by command id, so the check does not depend on output order.
TEST(Permission, SearchMayNameTheRuntimeFolderListingMayNot) {
  TempDir ws;
  std::filesystem::create_directories(ws.file(".orvex"));
  const RunResult result = run_runtime(
      args_for(ws, "allow"), {request("s", "code.search", {{"query", "x"}, {"path", ".orvex"}}),
                              request("l", "directory.list", {{"path", ".orvex"}})});
  std::map<std::string, json> by_id;
  for (const auto& line : result.stdout_lines) {
    json response = json::parse(line);
    by_id[response["command_id"]] = response;
  }
  EXPECT_EQ(by_id["s"]["success"], true);
  EXPECT_EQ(by_id["l"]["error"]["details"]["reason"], "protected_path");
}

// ---------------------------------------------------------------------------
// Start-up refusals and risk queries.

TEST(Permission, HomeFolderIsRefusedAsWorkspace) {
  // HOME is set to the workspace itself. Start-up must then fail with status 1 and this exact
  // stderr line.
  TempDir home;
  const RunResult result = run_runtime(args_for(home, "allow"), {}, {{"HOME", home.path()}});
  EXPECT_EQ(result.status, 1);
  EXPECT_THAT(result.stderr_text,
              HasSubstr("runtime oluşturulamadı: kullanıcının ana dizini workspace olamaz\n"));
}

// An unknown decision value in the policy stops start-up with status 1. The request that was sent
// gets no response line at all.
TEST(Permission, InvalidPolicyRefusesTheStart) {
  TempDir ws;
  write_policy(ws, "[permissions]\nfs_read = \"sometimes\"\n");
  const RunResult result = run_runtime(args_for(ws, "allow"), {request("c", "file.read", {{"path", "a"}})});
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(result.stdout_lines.empty());
  EXPECT_THAT(result.stderr_text, HasSubstr("runtime oluşturulamadı: "));
}

// Risk queries need no command envelope and are answered under the "deny" prompter without any
// prompt. q1 shows that spaces around risk_id and command_type are trimmed. q2 with type
// file.read, and the query with a numeric risk_id, get no line. q3 is answered despite v "9.9",
// and the reply carries v 0.1. Replies are compared as exact text, with keys in sorted order.
TEST(RiskQuery, AnsweredInline) {
  TempDir ws;
  const RunResult result = run_runtime(
      args_for(ws, "deny"),
      {R"({"kind":"risk_query","risk_id":" q1 ","command_type":"terminal.run ","command_text":"rm -rf build"})",
       R"({"kind":"risk_query","risk_id":"q2","command_type":"file.read","command_text":"ls"})",
       R"({"kind":"risk_query","risk_id":7,"command_type":"terminal.run","command_text":"ls"})",
       R"({"kind":"risk_query","risk_id":"q3","command_type":"process.start","command_text":"ls -la","v":"9.9"})"});
  ASSERT_EQ(result.stdout_lines.size(), 2U);
  EXPECT_EQ(result.stdout_lines[0], R"({"kind":"risk_result","risk_class":"danger","risk_id":"q1","v":"0.1"})");
  EXPECT_EQ(result.stdout_lines[1], R"({"kind":"risk_result","risk_class":"allow","risk_id":"q3","v":"0.1"})");
}

}  // namespace
}  // namespace orvex::test
