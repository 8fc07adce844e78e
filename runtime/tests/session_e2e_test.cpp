// The headless session end to end: routing of every line kind, exactly one
// Response per identified request, the audit log and the exit status.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "runtime_process.hpp"

namespace orvex::test {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

const std::string kPrefix = "orvex-runtime headless: ";

// Builds the command line for a headless session on the given workspace, with the sandbox passed
// as software. Permission defaults to allow, which the stderr banner reports as
// "permission=Allow".
std::vector<std::string> session_args(const TempDir& ws, const std::string& permission = "allow") {
  return {"--headless", "--workspace", ws.path(), "--permission", permission, "--sandbox",
          "software"};
}

// Reads the workspace's audit log and parses each line as one JSON record, in file order. A line
// that is not valid JSON makes json::parse throw, which fails the calling test.
std::vector<json> audit_records(const TempDir& ws) {
  std::vector<json> records;
  for (const auto& line : split_lines(read_file(ws.file(".orvex/audit.jsonl"))))
    records.push_back(json::parse(line));
  return records;
}

// Assembles a version 0.1 request line by string concatenation, so params is spliced in as raw
// JSON text and the key order is fixed. Example: request("c1", "r1", "git.status") gives
// {"v":"0.1","kind":"request","command_id":"c1","request_id":"r1","type":"git.status","params":{}}.
// The ids are inserted unescaped, so callers pass plain ids.
std::string request(const std::string& command_id, const std::string& request_id,
                    const std::string& type, const std::string& params = "{}") {
  return R"({"v":"0.1","kind":"request","command_id":")" + command_id + R"(","request_id":")" +
         request_id + R"(","type":")" + type + R"(","params":)" + params + "}";
}

// With no input the session writes nothing to stdout and exits 0. Its stderr holds only the start
// banner, the EOF notice and the shutdown notice, and it still creates an empty audit log.
TEST(Session, EmptyInputEndsCleanly) {
  TempDir ws;
  const RunResult result = run_runtime(session_args(ws), {});
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(result.stdout_lines.empty());
  EXPECT_EQ(result.stderr_text, kPrefix + "workspace=" + ws.path() + " permission=Allow\n" +
                                    kPrefix + "stdin EOF\n" + kPrefix + "shutdown tamam\n");
  EXPECT_EQ(read_file(ws.file(".orvex/audit.jsonl")), "") << "the log exists and is empty";
}

// Each line here gets a stderr diagnostic and no response. Byte counts are taken after trimming: "
// 42  " counts 2. The byte-order mark is not stripped, so its line counts 3 + 18 = 21. A
// permission_response while the mode is Allow is ignored with its own diagnostic.
TEST(Session, MalformedAndUnknownLinesAreLoggedNeverAnswered) {
  TempDir ws;
  const RunResult result = run_runtime(
      session_args(ws), {"   ", "\r", "[1]", "  42  ", R"({"v":"0.1"})", R"({"kind":5})",
                         R"({"kind":""})", R"({"kind":"REQUEST"})", "{oops", R"({"kind":"x"} tail)",
                         "\xEF\xBB\xBF{\"kind\":\"request\"}",
                         R"({"kind":"permission_response","prompt_id":"p","command_id":"c","decision":"deny"})"});
  // "REQUEST" and "" are JSON objects with a string kind, so they are reported as an unknown kind
  // rather than as malformed. Kind matching is therefore case sensitive.
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(result.stdout_lines.empty());
  // One diagnostic per line that is not blank, in the order of the input;
  // blank lines leave no trace.
  EXPECT_EQ(result.stderr_text, kPrefix + "workspace=" + ws.path() + " permission=Allow\n" +
                                    kPrefix + "bozuk NDJSON (3 bayt)\n" +      // [1]
                                    kPrefix + "bozuk NDJSON (2 bayt)\n" +      // 42, trimmed
                                    kPrefix + "bozuk NDJSON (11 bayt)\n" +     // no kind
                                    kPrefix + "bozuk NDJSON (10 bayt)\n" +     // kind 5
                                    kPrefix + "bilinmeyen kind (11 bayt)\n" +  // empty kind
                                    kPrefix + "bilinmeyen kind (18 bayt)\n" +  // REQUEST
                                    kPrefix + "bozuk NDJSON (5 bayt)\n" +      // {oops
                                    kPrefix + "bozuk NDJSON (17 bayt)\n" +     // trailing text
                                    kPrefix + "bozuk NDJSON (21 bayt)\n" +     // byte-order mark
                                    kPrefix + "permission_response yok sayıldı (mod Allow)\n" +
                                    kPrefix + "stdin EOF\n" + kPrefix + "shutdown tamam\n");
}

// Invalid UTF-8 ends reading at that line. The request before it is still answered, the request
// after it is never read, and the exit status becomes 1. send_raw is used because the line must
// carry the raw \xff byte.
TEST(Session, InvalidUtf8EndsReadingWithStatusOne) {
  TempDir ws;
  RuntimeProcess process(session_args(ws));
  process.send(request("c1", "r1", "file.read", R"({"path":"a"})"));
  process.send_raw("{\"kind\":\"x\xff\"}\n");
  process.send(request("c2", "r2", "file.read", R"({"path":"a"})"));
  const RunResult result = process.finish();
  EXPECT_EQ(result.status, 1);
  EXPECT_THAT(result.stderr_text,
              HasSubstr(kPrefix + "stdin okuma hatası: stream did not contain valid UTF-8\n"));
  ASSERT_EQ(result.stdout_lines.size(), 1U) << "the request before the bad line is answered";
  EXPECT_EQ(json::parse(result.stdout_lines[0])["command_id"], "c1");
}

// A line ending in CRLF and a final line with no line feed before EOF are both read as requests.
// Each gets a response, and the status stays 0.
TEST(Session, LastLineWithoutLineFeedAndCrLfAreRead) {
  TempDir ws;
  RuntimeProcess process(session_args(ws));
  process.send_raw(request("c1", "r1", "file.read", R"({"path":"a"})") + "\r\n");
  process.send_raw(request("c2", "r2", "file.read", R"({"path":"a"})"));
  const RunResult result = process.finish();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.stdout_lines.size(), 2U);
}

// One row of the parameterised validation table: the input line, plus the error code, message and
// details the single response must carry.
struct ValidationCase {
  std::string name;
  std::string line;
  std::string code;
  std::string message;
  // Compared as a whole JSON value, so any extra key in the runtime's details fails the case.
  json details;
};

// gtest calls this to print a parameter by its name in test output instead of dumping the struct's
// bytes.
void PrintTo(const ValidationCase& c, std::ostream* os) { *os << c.name; }

class RequestValidation : public ::testing::TestWithParam<ValidationCase> {};

// An invalid request that still carries both ids gets exactly one failed, non-retryable response
// echoing those ids. It is audited as a requested record followed by a rejected result with a null
// permission. The result's duration_ms must equal the response's, so both report one measurement.
TEST_P(RequestValidation, AnsweredWithExactError) {
  const ValidationCase& c = GetParam();
  TempDir ws;
  const RunResult result = run_runtime(session_args(ws), {c.line});
  ASSERT_EQ(result.stdout_lines.size(), 1U) << result.stderr_text;
  const json response = json::parse(result.stdout_lines[0]);
  EXPECT_EQ(response["success"], false);
  EXPECT_EQ(response["command_id"], "c");
  EXPECT_EQ(response["request_id"], "r");
  EXPECT_EQ(response["error"]["code"], c.code);
  EXPECT_EQ(response["error"]["message"], c.message);
  EXPECT_EQ(response["error"]["retryable"], false);
  EXPECT_EQ(response["error"]["details"], c.details);

  const auto records = audit_records(ws);
  ASSERT_EQ(records.size(), 2U);
  EXPECT_EQ(records[0]["kind"], "requested");
  EXPECT_EQ(records[1]["kind"], "result");
  EXPECT_EQ(records[1]["outcome"], "rejected");
  EXPECT_EQ(records[1]["error_code"], c.code);
  EXPECT_EQ(records[1]["permission"], nullptr);
  EXPECT_EQ(records[1]["duration_ms"], response["duration_ms"]);
}

// Common kind and ids for every case; each case appends its own v, type and extra keys after them.
const std::string kIds = R"("kind":"request","command_id":"c","request_id":"r")";

// Shown order of checks: UnknownKeys carries v "9" yet gets a schema error, so schema errors come
// before the version check. ZeroTimeout uses the unknown type "t" yet gets invalid_timeout, so the
// timeout check comes before command lookup. With "z" before "a" in the line, the reported unknown
// field is `a`. "0.10" passes the schema as a string but is not "0.1". Type lookup is case
// sensitive, and UNKNOWN_COMMAND details carry the type instead of a reason.
INSTANTIATE_TEST_SUITE_P(
    Cases, RequestValidation,
    ::testing::Values(
        ValidationCase{"VersionNumber", R"({)" + kIds + R"(,"v":0.1,"type":"file.read"})",
                       "INVALID_REQUEST",
                       "geçersiz request: invalid type: floating point `0.1`, expected a string",
                       {{"reason", "schema"}}},
        ValidationCase{"UnknownKeysFirstInOrder", R"({)" + kIds + R"(,"v":"9","type":"t","z":1,"a":2})",
                       "INVALID_REQUEST",
                       "geçersiz request: unknown field `a`, expected one of `v`, `kind`, "
                       "`command_id`, `request_id`, `type`, `timeout_ms`, `params`",
                       {{"reason", "schema"}}},
        ValidationCase{"MissingType", R"({)" + kIds + R"(,"v":"0.1"})", "INVALID_REQUEST",
                       "geçersiz request: missing field `type`", {{"reason", "schema"}}},
        ValidationCase{"FloatTimeout", R"({)" + kIds + R"(,"v":"0.1","type":"t","timeout_ms":1000.0})",
                       "INVALID_REQUEST",
                       "geçersiz request: invalid type: floating point `1000.0`, expected u64",
                       {{"reason", "schema"}}},
        ValidationCase{"NegativeTimeout", R"({)" + kIds + R"(,"v":"0.1","type":"t","timeout_ms":-1})",
                       "INVALID_REQUEST",
                       "geçersiz request: invalid value: integer `-1`, expected u64",
                       {{"reason", "schema"}}},
        ValidationCase{"StringTimeout", R"({)" + kIds + R"(,"v":"0.1","type":"t","timeout_ms":"5"})",
                       "INVALID_REQUEST",
                       "geçersiz request: invalid type: string \"5\", expected u64",
                       {{"reason", "schema"}}},
        ValidationCase{"Version", R"({)" + kIds + R"(,"v":"0.10","type":"file.read"})",
                       "INVALID_REQUEST", "desteklenmeyen protokol sürümü: 0.10",
                       {{"reason", "unsupported_protocol_version"}}},
        ValidationCase{"EmptyType", R"({)" + kIds + R"(,"v":"0.1","type":""})", "INVALID_REQUEST",
                       "command_id, request_id ve type boş olamaz", {{"reason", "empty_field"}}},
        ValidationCase{"NullParams", R"({)" + kIds + R"(,"v":"0.1","type":"file.read","params":null})",
                       "INVALID_REQUEST", "params bir JSON nesnesi olmalı",
                       {{"reason", "invalid_params"}}},
        ValidationCase{"ZeroTimeout", R"({)" + kIds + R"(,"v":"0.1","type":"t","timeout_ms":0})",
                       "INVALID_REQUEST", "timeout_ms sıfırdan büyük olmalı",
                       {{"reason", "invalid_timeout"}}},
        ValidationCase{"UnknownType", R"({)" + kIds + R"(,"v":"0.1","type":"File.Read"})",
                       "UNKNOWN_COMMAND", "bilinmeyen komut: File.Read", {{"type", "File.Read"}}},
        ValidationCase{"ParamError", R"({)" + kIds + R"(,"v":"0.1","type":"file.read","params":{}})",
                       "INVALID_REQUEST", "`path` gerekli",
                       {{"field", "path"}, {"reason", "missing_param"}}}),
    [](const auto& info) { return info.param.name; });

TEST(Session, KindRequestInOtherCaseIsInvalidKind) {
  // "Request" is an unknown line kind for the session, so it never reaches
  // validation; a request line whose kind is checked later is "request".
  TempDir ws;
  const RunResult result = run_runtime(session_args(ws), {R"({"v":"0.1","kind":"Request","command_id":"c","request_id":"r","type":"t"})"});
  // No stdout line also means no INVALID_REQUEST response was produced for this line.
  EXPECT_TRUE(result.stdout_lines.empty());
  EXPECT_THAT(result.stderr_text, HasSubstr("bilinmeyen kind"));
}

// A request line without string command_id and request_id cannot be answered, because a response
// must echo both. It gets the unanswered diagnostic and a malformed audit record with reason
// missing_ids. A numeric command_id counts as missing.
TEST(Session, RequestWithoutIdsIsAuditedAsMalformed) {
  TempDir ws;
  const std::string line = R"({"kind":"request","request_id":"r"})";
  // The length is pinned because the on-disk check below picks out this line's record by its
  // raw_len of 35.
  ASSERT_EQ(line.size(), 35U);
  const RunResult result = run_runtime(
      session_args(ws), {line, R"({"kind":"request","command_id":7,"request_id":"r"})"});
  EXPECT_TRUE(result.stdout_lines.empty());
  EXPECT_THAT(result.stderr_text,
              HasSubstr(kPrefix + "handle None (cancel veya geçersiz mesaj, 35 bayt)\n"));
  const auto records = audit_records(ws);
  ASSERT_EQ(records.size(), 2U);
  for (const auto& record : records) {
    EXPECT_EQ(record["kind"], "malformed");
    EXPECT_EQ(record["reason"], "missing_ids");
  }
  // Records keep their declared key order on disk.
  bool found = false;
  for (const auto& text : split_lines(read_file(ws.file(".orvex/audit.jsonl")))) {
    // Only the first line's record ends with raw_len 35, since the second line is longer, so
    // exactly one record is checked for its leading keys.
    if (!text.ends_with(R"(,"reason":"missing_ids","raw_len":35})")) continue;
    found = true;
    EXPECT_TRUE(text.starts_with(R"({"kind":"malformed","at_ms":)")) << text;
  }
  EXPECT_TRUE(found);
}

// No cancel line gets a response. Both well-formed cancels are audited as cancel_requested with
// applied false; their ids name no command sent in this session. The cancel with an empty id, the
// other version and the unknown key are audited as malformed with reason invalid_cancel.
TEST(Session, CancelLinesAreAuditedNeverAnswered) {
  TempDir ws;
  const std::vector<std::string> lines = {
      R"({"v":"0.1","kind":"cancel","command_id":"gone","reason":"token=abc123 kullanıcı iptal etti"})",
      R"({"v":"0.1","kind":"cancel","command_id":""})",
      R"({"v":"0.2","kind":"cancel","command_id":"x"})",
      R"({"v":"0.1","kind":"cancel","command_id":"x","why":1})",
      R"({"v":"0.1","kind":"cancel","command_id":"x","reason":null})"};
  const RunResult result = run_runtime(session_args(ws), lines);
  EXPECT_TRUE(result.stdout_lines.empty());
  // Each line is its own task: records and diagnostics come in any order, and
  // are told apart by their command id or the line's length.
  std::vector<std::uint64_t> malformed_lengths;
  std::vector<std::string> cancels;
  for (const auto& record : audit_records(ws)) {
    if (record["kind"] == "malformed") {
      EXPECT_EQ(record["reason"], "invalid_cancel");
      malformed_lengths.push_back(record["raw_len"].get<std::uint64_t>());
    } else {
      EXPECT_EQ(record["kind"], "cancel_requested");
      EXPECT_EQ(record["applied"], false);
      // dump() renders the reason as JSON text, so a string keeps its quotes and null becomes
      // null. The expected strings below are written to match that.
      cancels.push_back(record["command_id"].get<std::string>() + " " + record["reason"].dump());
    }
  }
  std::sort(malformed_lengths.begin(), malformed_lengths.end());
  std::sort(cancels.begin(), cancels.end());
  EXPECT_EQ(malformed_lengths, (std::vector<std::uint64_t>{lines[1].size(), lines[2].size(), lines[3].size()}))
      << "the empty id, the other version and the unknown key";
  // The token=abc123 part of the reason is replaced by <redacted>, while the rest of the reason
  // text is kept.
  EXPECT_EQ(cancels, (std::vector<std::string>{R"(gone "<redacted> kullanıcı iptal etti")", "x null"}));
  // Every cancel line gives the unanswered diagnostic with its own length.
  std::vector<std::string> unanswered, expected;
  // Only the unanswered diagnostics are compared; both sides are sorted because the per-line tasks
  // may finish in any order.
  for (const auto& line : split_lines(result.stderr_text))
    if (line.find("handle None") != std::string::npos) unanswered.push_back(line);
  for (const auto& line : lines)
    expected.push_back(kPrefix + "handle None (cancel veya geçersiz mesaj, " + std::to_string(line.size()) + " bayt)");
  std::sort(unanswered.begin(), unanswered.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(unanswered, expected);
}

// Reusing command_id c1 with the same type and params is answered from the cached result. r2 gets
// r1's error and duration_ms but a fresh response_id. The same id with other params or another
// type is rejected as a conflict. The first response is read before the repeats are sent, so c1
// already has a result when r2 arrives.
TEST(Session, RepeatedCommandIdIsAnsweredFromTheCache) {
  TempDir ws;
  RuntimeProcess process(session_args(ws));
  process.send(request("c1", "r1", "file.read", R"({"path":"a.txt"})"));
  const auto first = process.read_line();
  ASSERT_TRUE(first);
  // Same type and params with the keys in another order: a duplicate.
  process.send(R"({"params":{"path":"a.txt"},"v":"0.1","kind":"request","command_id":"c1","request_id":"r2","type":"file.read"})");
  process.send(request("c1", "r3", "file.read", R"({"path":"b.txt"})"));
  process.send(request("c1", "r4", "file.write", R"({"path":"a.txt","content":"x"})"));
  const RunResult result = process.finish();
  ASSERT_EQ(result.stdout_lines.size(), 3U);
  std::map<std::string, json> by_request;
  // r1's response was consumed by read_line, so result.stdout_lines holds only the three later
  // responses.
  by_request["r1"] = json::parse(*first);
  for (const auto& line : result.stdout_lines) {
    json response = json::parse(line);
    by_request[response["request_id"]] = response;
  }
  EXPECT_EQ(by_request["r1"]["error"], by_request["r2"]["error"]);
  EXPECT_EQ(by_request["r1"]["duration_ms"], by_request["r2"]["duration_ms"]);
  EXPECT_NE(by_request["r1"]["response_id"], by_request["r2"]["response_id"]);
  for (const char* conflicting : {"r3", "r4"}) {
    EXPECT_EQ(by_request[conflicting]["error"]["details"]["reason"], "command_id_conflict");
    EXPECT_EQ(by_request[conflicting]["error"]["message"],
              "aynı command_id farklı type veya params ile kullanıldı");
  }
  std::map<std::string, std::string> outcomes;
  for (const auto& record : audit_records(ws))
    if (record["kind"] == "result") outcomes[record["request_id"]] = record["outcome"];
  // The audit log tells the cases apart: the original is executed, the cached repeat is duplicate,
  // and both conflicts are rejected.
  EXPECT_EQ(outcomes, (std::map<std::string, std::string>{
                          {"r1", "executed"}, {"r2", "duplicate"}, {"r3", "rejected"}, {"r4", "rejected"}}));
}

// Pins the response's text layout: v, kind, response_id, request_id, command_id, success,
// duration_ms, then error. git.status in a fresh temporary directory fails with GIT_ERROR, which
// gives a predictable error body.
TEST(Session, ResponseLineHasDeclaredKeyOrderAndFreshIds) {
  TempDir ws;
  const RunResult result = run_runtime(session_args(ws), {request("c1", "r1", "git.status")});
  ASSERT_EQ(result.stdout_lines.size(), 1U);
  const std::string& line = result.stdout_lines[0];
  EXPECT_TRUE(line.starts_with(R"({"v":"0.1","kind":"response","response_id":"res_)")) << line;
  const json response = json::parse(line);
  // "res_" is 4 characters, so 26 more follow it.
  EXPECT_EQ(response["response_id"].get<std::string>().size(), 30U);
  const auto at = line.find(R"(,"request_id":"r1","command_id":"c1","success":false,"duration_ms":)");
  EXPECT_NE(at, std::string::npos) << line;
  // The workspace is no git repository: git's complaint comes back in details.
  EXPECT_THAT(line, HasSubstr(R"(,"error":{"code":"GIT_ERROR","message":"cwd bir git deposu değil","retryable":false,"details":{"reason":"not_a_repository","stderr":")"));
  // The line closes the stderr string, details, error and response in turn, so no key follows
  // error.
  EXPECT_TRUE(line.ends_with(R"("}}})")) << line;
}

// The requested record lists param keys in sorted order (input order path, content, env). In the
// summary, content and every value nested under env become <redacted>, while path is kept. The
// content text never reaches the log file.
TEST(Session, AuditRequestedRecordSummarisesParams) {
  TempDir ws;
  // The result is ignored; only the audit log is checked.
  run_runtime(session_args(ws),
              {request("c1", "r1", "file.write",
                       R"({"path":"src/a.txt","content":"secret stuff","env":{"A":1}})")});
  const auto records = audit_records(ws);
  ASSERT_GE(records.size(), 1U);
  EXPECT_EQ(records[0]["command_type"], "file.write");
  EXPECT_EQ(records[0]["param_keys"], json({"content", "env", "path"}));
  EXPECT_EQ(records[0]["param_summary"],
            json({{"content", "<redacted>"}, {"env", {{"A", "<redacted>"}}}, {"path", "src/a.txt"}}));
  EXPECT_THAT(read_file(ws.file(".orvex/audit.jsonl")), Not(HasSubstr("secret stuff")));
}

// Two hundred requests are sent back to back. Each stdout line must parse on its own, so
// interleaved writes would fail json::parse. 200 distinct request ids show that no response was
// lost or doubled.
TEST(Session, ManyConcurrentRequestsGetOneWholeLineEach) {
  TempDir ws;
  std::vector<std::string> input;
  for (int i = 0; i < 200; ++i)
    input.push_back(request("c" + std::to_string(i), "r" + std::to_string(i), "file.read",
                            R"({"path":"a"})"));
  const RunResult result = run_runtime(session_args(ws), input);
  ASSERT_EQ(result.stdout_lines.size(), 200U);
  std::set<std::string> ids;
  for (const auto& line : result.stdout_lines) ids.insert(json::parse(line)["request_id"]);
  EXPECT_EQ(ids.size(), 200U);
}

// Neither new nor new/ws exists beforehand. The session creates the path down to
// .orvex/audit.jsonl and exits 0.
TEST(Session, MissingWorkspaceIsCreatedForTheAuditLog) {
  TempDir parent;
  const std::string ws = parent.file("new/ws");
  const RunResult result = run_runtime(
      {"--headless", "--workspace", ws, "--permission", "allow", "--sandbox", "software"}, {});
  EXPECT_EQ(result.status, 0) << result.stderr_text;
  EXPECT_EQ(read_file(ws + "/.orvex/audit.jsonl"), "");
}

// Without --sandbox the mode comes from ORVEX_SANDBOX, and without --permission the session still
// starts. "software" and a blank value both exit 0. "cloud" exits 2 with a message listing
// software|os.
TEST(Session, SandboxFromEnvironment) {
  TempDir ws;
  const std::vector<std::string> args{"--headless", "--workspace", ws.path()};
  EXPECT_EQ(run_runtime(args, {}, {{"ORVEX_SANDBOX", "software"}}).status, 0);
  EXPECT_EQ(run_runtime(args, {}, {{"ORVEX_SANDBOX", "  "}}).status, 0);
  TempDir untouched;
  const RunResult bad = run_runtime({"--headless", "--workspace", untouched.path()}, {},
                                    {{"ORVEX_SANDBOX", "cloud"}});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.stderr_text,
            kPrefix + "sandbox yapılandırması geçersiz: geçersiz sandbox modu: cloud (software|os)\n");
  // The bad sandbox value is rejected before .orvex is created, so a configuration error leaves
  // the workspace untouched.
  EXPECT_FALSE(std::filesystem::exists(untouched.file(".orvex"))) << "nothing touched before the sandbox";
}

TEST(Session, RefusedDispatcherEndsWithStatusOne) {
  TempDir ws;
  // A regular file where the workspace folder should be: the audit log falls
  // back to the null sink and the root check refuses the start.
  const std::string file = ws.file("plain");
  { std::ofstream(file) << "x"; }
  // Status 1 with an empty stdout: the start is refused, and the input line gets no response.
  const RunResult result = run_runtime(
      {"--headless", "--workspace", file, "--permission", "allow", "--sandbox", "software"}, {"{}"});
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(result.stdout_lines.empty());
  EXPECT_THAT(result.stderr_text, HasSubstr(kPrefix + "audit açılamadı, NullAuditSink kullanılıyor: "));
  EXPECT_THAT(result.stderr_text, HasSubstr(kPrefix + "runtime oluşturulamadı: "));
}

// With the runtime's stdout closed, the failed response write is reported on stderr. The runtime
// still reaches the shutdown notice and exits 0.
TEST(Session, ClosedStdoutDoesNotStopTheRuntime) {
  TempDir ws;
  RuntimeProcess process(session_args(ws));
  process.close_stdout_for_test();
  process.send(request("c1", "r1", "file.read", R"({"path":"a"})"));
  const RunResult result = process.finish();
  EXPECT_EQ(result.status, 0);
  EXPECT_THAT(result.stderr_text, HasSubstr(kPrefix + "response yazılamadı: "));
  EXPECT_THAT(result.stderr_text, HasSubstr(kPrefix + "shutdown tamam"));
}

}  // namespace
}  // namespace orvex::test
