/*
 * Tests the audit log: serialize_audit_record, which turns each AuditRecord variant into one JSON
 * line, open_audit_sink, which creates .orvex/audit.jsonl under a workspace, and JsonlAuditSink,
 * which appends records to it. Records are compared with exact strings, the log is read back and
 * split into lines, and /proc/self/fd is scanned to find which descriptors hold the log open.
 * Failures are forced by blocking the folder layout, by writing to /dev/full, or by injecting a
 * write function that writes short or fails, and each case checks that the next record still
 * starts on its own line.
 */
#include "session/audit_log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace orvex::runtime {
namespace {

namespace fs = std::filesystem;

// A new folder made by mkdtemp under the system temp folder and removed with all its content on
// destruction. Removal errors are ignored so the destructor cannot throw.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "orvex-audit-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Reads the whole file in binary so line feeds come back exactly as written.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Splits at each line feed and drops the final terminator. Text that does not end with a line feed
// fails the test, e.g. "a\nb" returns only "a" and reports the unterminated "b".
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "text does not end with a line feed";
  return lines;
}

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  // Masks to the 07777 permission bits so the file type bits do not spoil comparisons such as
  // 0700.
  return info.st_mode & 07777;
}

// The descriptors of this process that refer to `path`.
std::vector<int> open_descriptors_of(const fs::path& path) {
  std::vector<int> fds;
  // Each entry is a link naming what that descriptor refers to, and the entry's name is the
  // descriptor number. An entry whose link cannot be read yields an empty path, which never
  // matches.
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (fs::read_symlink(entry.path(), error) == path) {
      fds.push_back(std::stoi(entry.path().filename().string()));
    }
  }
  return fds;
}

// --- serialisation ---------------------------------------------------------

struct SerializeCase {
  // name labels the case through PrintTo and the test-name generator.
  std::string name;
  AuditRecord record;
  std::string expected;
};

void PrintTo(const SerializeCase& c, std::ostream* os) { *os << c.name; }

class SerializeAuditRecordTest : public testing::TestWithParam<SerializeCase> {};

TEST_P(SerializeAuditRecordTest, WritesKeysInDeclaredOrder) {
  EXPECT_EQ(serialize_audit_record(GetParam().record), GetParam().expected);
}

// Absent optionals print as null, the largest uint64 at_ms prints in full, and param_summary lists
// content before path although the input gives path first. Quotes, line feeds and backslashes are
// escaped, so each record stays on one line.
INSTANTIATE_TEST_SUITE_P(
    Records, SerializeAuditRecordTest,
    testing::Values(
        SerializeCase{"Requested",
                      AuditRequested{1700000000123, "c1", "r1", "fs.write_file", {"content", "path"},
                                     protocol::Json{{"path", "src/a.txt"}, {"content", "<redacted>"}}},
                      R"({"kind":"requested","at_ms":1700000000123,"command_id":"c1",)"
                      R"("request_id":"r1","command_type":"fs.write_file",)"
                      R"("param_keys":["content","path"],)"
                      R"("param_summary":{"content":"<redacted>","path":"src/a.txt"}})"},
        SerializeCase{"RequestedWithoutType",
                      AuditRequested{0, "c", "r", std::nullopt, {}, protocol::Json::object()},
                      R"({"kind":"requested","at_ms":0,"command_id":"c","request_id":"r",)"
                      R"("command_type":null,"param_keys":[],"param_summary":{}})"},
        SerializeCase{"ResultSucceeded",
                      AuditResult{5, "c", "r", Outcome::Executed, std::nullopt, 12, std::nullopt},
                      R"({"kind":"result","at_ms":5,"command_id":"c","request_id":"r",)"
                      R"("outcome":"executed","error_code":null,"duration_ms":12,"permission":null})"},
        SerializeCase{"ResultRejected",
                      AuditResult{5, "c", "r", Outcome::Rejected, protocol::ErrorCode::InvalidRequest, 0,
                                  std::nullopt},
                      R"({"kind":"result","at_ms":5,"command_id":"c","request_id":"r",)"
                      R"("outcome":"rejected","error_code":"INVALID_REQUEST","duration_ms":0,)"
                      R"("permission":null})"},
        SerializeCase{"ResultAllowed",
                      AuditResult{7, "c", "r", Outcome::Executed, protocol::ErrorCode::NotFound, 3,
                                  AuditPermission::allowed("fs.read")},
                      R"({"kind":"result","at_ms":7,"command_id":"c","request_id":"r",)"
                      R"("outcome":"executed","error_code":"NOT_FOUND","duration_ms":3,)"
                      R"("permission":{"kind":"allowed","permission":"fs.read"}})"},
        SerializeCase{"ResultAsked",
                      AuditResult{7, "c", "r", Outcome::Cancelled, protocol::ErrorCode::Cancelled, 9,
                                  AuditPermission::asked("exec", true)},
                      R"({"kind":"result","at_ms":7,"command_id":"c","request_id":"r",)"
                      R"("outcome":"cancelled","error_code":"CANCELLED","duration_ms":9,)"
                      R"("permission":{"kind":"asked","permission":"exec","granted":true}})"},
        SerializeCase{"ResultDenied",
                      AuditResult{7, "c", "r", Outcome::Denied, protocol::ErrorCode::PermissionDenied, 1,
                                  AuditPermission::denied("fs.write", "user_denied")},
                      R"({"kind":"result","at_ms":7,"command_id":"c","request_id":"r",)"
                      R"("outcome":"denied","error_code":"PERMISSION_DENIED","duration_ms":1,)"
                      R"("permission":{"kind":"denied","permission":"fs.write","reason":"user_denied"}})"},
        SerializeCase{"CancelWithReason",
                      AuditCancelRequested{std::numeric_limits<std::uint64_t>::max(), "c",
                                           "kullanıcı iptal etti", true},
                      R"({"kind":"cancel_requested","at_ms":18446744073709551615,"command_id":"c",)"
                      R"("reason":"kullanıcı iptal etti","applied":true})"},
        SerializeCase{"CancelWithoutReason", AuditCancelRequested{1, "c", std::nullopt, false},
                      R"({"kind":"cancel_requested","at_ms":1,"command_id":"c","reason":null,)"
                      R"("applied":false})"},
        SerializeCase{"Malformed", AuditMalformed{2, "invalid_cancel", 42},
                      R"({"kind":"malformed","at_ms":2,"reason":"invalid_cancel","raw_len":42})"},
        SerializeCase{"EscapesTexts", AuditMalformed{2, "a\"b\nc\\", 0},
                      R"({"kind":"malformed","at_ms":2,"reason":"a\"b\nc\\","raw_len":0})"}),
    [](const auto& info) { return info.param.name; });

TEST(Outcome, Names) {
  const std::vector<std::pair<Outcome, std::string>> cases = {
      {Outcome::Executed, "executed"},   {Outcome::Denied, "denied"},
      {Outcome::Rejected, "rejected"},   {Outcome::Cancelled, "cancelled"},
      {Outcome::Duplicate, "duplicate"},
  };
  // Each Outcome maps to the lowercase name written in the outcome field.
  for (const auto& [outcome, name] : cases) EXPECT_EQ(outcome_name(outcome), name);
}

TEST(SerializeAuditRecord, InvalidUtf8Throws) {
  // Byte 0xff is not valid UTF-8, so serialisation throws nlohmann's type_error instead of
  // producing a broken line.
  EXPECT_THROW(serialize_audit_record(AuditMalformed{0, "bad \xff", 1}), nlohmann::json::type_error);
}

// --- opening ---------------------------------------------------------------

TEST(OpenAuditSink, CreatesMissingFoldersWithPrivateModes) {
  // Neither a nor ws exists yet. Opening must create them, make .orvex mode 0700, and leave an
  // empty log with mode 0600.
  TempDir dir;
  const fs::path workspace = dir.path() / "a" / "ws";
  auto sink = open_audit_sink(workspace.string());
  ASSERT_TRUE(sink.has_value()) << sink.error().message;

  const fs::path log = workspace / ".orvex" / "audit.jsonl";
  EXPECT_TRUE(fs::is_directory(workspace));
  EXPECT_EQ(mode_of(workspace / ".orvex"), 0700u);
  EXPECT_EQ(mode_of(log), 0600u);
  EXPECT_EQ(fs::file_size(log), 0u);
}

TEST(OpenAuditSink, AppendsAcrossOpeningsWithoutTruncating) {
  TempDir dir;
  const AuditRecord first = AuditMalformed{1, "missing_ids", 10};
  const AuditRecord second = AuditCancelRequested{2, "c", std::nullopt, false};
  const AuditRecord third = AuditMalformed{3, "invalid_cancel", 30};
  {
    auto sink = open_audit_sink(dir.path().string());
    ASSERT_TRUE(sink.has_value());
    (*sink)->record(first);
    (*sink)->record(second);
  }
  // The second open uses a trailing slash and must still find the same log and append to it, so
  // all three records appear in order.
  auto sink = open_audit_sink(dir.path().string() + "/");
  ASSERT_TRUE(sink.has_value());
  (*sink)->record(third);

  const auto lines = lines_of(read_all(dir.path() / ".orvex" / "audit.jsonl"));
  EXPECT_EQ(lines, (std::vector<std::string>{serialize_audit_record(first),
                                             serialize_audit_record(second),
                                             serialize_audit_record(third)}));
}

TEST(OpenAuditSink, OpensForAppendingAndClosesOnRelease) {
  TempDir dir;
  const fs::path log = dir.path() / ".orvex" / "audit.jsonl";
  auto sink = open_audit_sink(dir.path().string());
  ASSERT_TRUE(sink.has_value());

  // Exactly one descriptor refers to the log, with close-on-exec and append set. Resetting the
  // pointer closes it, so no other copy of the descriptor remains.
  const auto fds = open_descriptors_of(log);
  ASSERT_EQ(fds.size(), 1u);
  EXPECT_TRUE(::fcntl(fds[0], F_GETFD) & FD_CLOEXEC);
  EXPECT_TRUE(::fcntl(fds[0], F_GETFL) & O_APPEND);

  sink->reset();
  EXPECT_TRUE(open_descriptors_of(log).empty());
}

// obstruct prepares the workspace before the open. prefix and error build the expected message
// "prefix (absolute path): OS text".
struct OpenFailureCase {
  std::string name;
  std::function<void(const fs::path& workspace)> obstruct;
  std::string subject;  // path named in the message, relative to the workspace
  std::string prefix;
  int error;
};

void PrintTo(const OpenFailureCase& c, std::ostream* os) { *os << c.name; }

class OpenAuditSinkFailureTest : public testing::TestWithParam<OpenFailureCase> {};

// Each obstacle gives a retryable IoError without details, and its message names the absolute path
// that failed.
TEST_P(OpenAuditSinkFailureTest, ReportsRetryableIoError) {
  TempDir dir;
  const fs::path workspace = dir.path() / "ws";
  GetParam().obstruct(workspace);

  auto sink = open_audit_sink(workspace.string());
  ASSERT_FALSE(sink.has_value());
  const protocol::RuntimeError& error = sink.error();
  EXPECT_EQ(error.code, protocol::ErrorCode::IoError);
  EXPECT_TRUE(error.retryable);
  EXPECT_FALSE(error.details.has_value());
  EXPECT_EQ(error.message, GetParam().prefix + " (" + (workspace / GetParam().subject).string() +
                               "): " + protocol::os_error_text(GetParam().error));
}

void write_file(const fs::path& path) { std::ofstream(path) << "x"; }

// A file at the workspace path makes creating .orvex fail with ENOTDIR, a file at .orvex gives
// EEXIST, and a folder at the log path makes the open fail with EISDIR.
INSTANTIATE_TEST_SUITE_P(
    Obstacles, OpenAuditSinkFailureTest,
    testing::Values(
        OpenFailureCase{"WorkspaceIsFile", [](const fs::path& ws) { write_file(ws); }, ".orvex",
                        "denetim dizini oluşturulamadı", ENOTDIR},
        OpenFailureCase{"FolderIsFile",
                        [](const fs::path& ws) {
                          fs::create_directory(ws);
                          write_file(ws / ".orvex");
                        },
                        ".orvex", "denetim dizini oluşturulamadı", EEXIST},
        OpenFailureCase{"LogIsFolder",
                        [](const fs::path& ws) {
                          fs::create_directories(ws / ".orvex" / "audit.jsonl");
                        },
                        ".orvex/audit.jsonl", "denetim dosyası açılamadı", EISDIR}),
    [](const auto& info) { return info.param.name; });

// --- recording -------------------------------------------------------------

TEST(JsonlAuditSink, ConcurrentRecordsAreWholeLines) {
  // Eight threads each record 200 entries of more than 3000 bytes. Every line must parse with the
  // filler intact, and 1600 distinct command ids show that no record was lost or merged into
  // another.
  TempDir dir;
  auto opened = open_audit_sink(dir.path().string());
  ASSERT_TRUE(opened.has_value());
  std::shared_ptr<AuditSink> sink = *opened;

  constexpr int kThreads = 8;
  constexpr int kPerThread = 200;
  const std::string filler(3000, 'x');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        const std::string id = std::to_string(t) + "-" + std::to_string(i);
        sink->record(AuditRequested{1, id, "r", "exec", {"command"}, protocol::Json{{"command", filler}}});
      }
    });
  }
  for (auto& thread : threads) thread.join();

  std::set<std::string> ids;
  for (const auto& line : lines_of(read_all(dir.path() / ".orvex" / "audit.jsonl"))) {
    const protocol::Json value = protocol::Json::parse(line);
    EXPECT_EQ(value.at("param_summary").at("command"), filler);
    ids.insert(value.at("command_id").get<std::string>());
  }
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(kThreads * kPerThread));
}

TEST(JsonlAuditSink, DropsUnserialisableRecordsAndGoesOn) {
  TempDir dir;
  auto sink = open_audit_sink(dir.path().string());
  ASSERT_TRUE(sink.has_value());
  const AuditRecord good = AuditMalformed{1, "missing_ids", 5};
  (*sink)->record(AuditCancelRequested{1, "c\xff", std::nullopt, false});
  (*sink)->record(good);
  EXPECT_EQ(read_all(dir.path() / ".orvex" / "audit.jsonl"), serialize_audit_record(good) + "\n");
}

TEST(JsonlAuditSink, FullDiskDropsRecordsSilently) {
  // Every write to /dev/full fails with ENOSPC. record must not throw, so a full disk never stops
  // the caller.
  const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  JsonlAuditSink sink("/dev/full", fd);
  EXPECT_NO_THROW(sink.record(AuditMalformed{1, "missing_ids", 5}));
  EXPECT_NO_THROW(sink.record(AuditMalformed{2, "missing_ids", 5}));
}

// Plan sentinels for scripted_writer; kAll is the largest long, so it never limits a write below
// its size.
constexpr long kFail = -1;
constexpr long kAllButLast = -2;
constexpr long kAll = std::numeric_limits<long>::max();

// A write(2) stand-in: call i writes at most plan[i] bytes to the real file
// (kFail: writes nothing and fails with ENOSPC; kAllButLast: all but the last
// byte); calls past the plan write all.
JsonlAuditSink::WriteFunction scripted_writer(std::vector<long> plan) {
  // The counter sits behind a shared_ptr because the lambda is not mutable: it can still advance
  // the count, and copies of the function share one count.
  auto calls = std::make_shared<std::size_t>(0);
  return [plan = std::move(plan), calls](int fd, const void* data, std::size_t size) -> ssize_t {
    const long limit = *calls < plan.size() ? plan[*calls] : kAll;
    ++*calls;
    if (limit == kFail) {
      errno = ENOSPC;
      return -1;
    }
    // For a one-byte write, such as a lone line feed, this writes nothing.
    if (limit == kAllButLast) return ::write(fd, data, size - 1);
    return ::write(fd, data, std::min(size, static_cast<std::size_t>(limit)));
  };
}

struct ShortWriteCase {
  std::string name;
  std::vector<long> plan;  // one entry per record
  std::function<std::string(const std::vector<std::string>& lines)> expected;
};

void PrintTo(const ShortWriteCase& c, std::ostream* os) { *os << c.name; }

class ShortWriteTest : public testing::TestWithParam<ShortWriteCase> {};

// Three records with known lines go through the scripted writer. Any bytes a record got stay as a
// fragment or a whole line, closed by a line feed before the next record starts.
TEST_P(ShortWriteTest, NextRecordStartsOnItsOwnLine) {
  TempDir dir;
  const fs::path log = dir.path() / "audit.jsonl";
  const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  JsonlAuditSink sink(log.string(), fd, scripted_writer(GetParam().plan));

  std::vector<std::string> lines;
  for (std::uint64_t i = 1; i <= 3; ++i) {
    const AuditRecord record = AuditMalformed{i, "missing_ids", 100 * i};
    lines.push_back(serialize_audit_record(record));
    sink.record(record);
  }
  EXPECT_EQ(read_all(log), GetParam().expected(lines));
}

// In TwoShortWrites the first call writes 10 bytes of line one. The next call starts with the line
// feed that closes that fragment, so its 10 bytes are the feed plus 9 bytes of line two. A call
// that writes nothing, or fails, leaves no fragment, and no line feed is needed.
INSTANTIATE_TEST_SUITE_P(
    Plans, ShortWriteTest,
    testing::Values(
        ShortWriteCase{"ShortThenWhole", {10, kAll, kAll},
                       [](const auto& l) { return l[0].substr(0, 10) + "\n" + l[1] + "\n" + l[2] + "\n"; }},
        ShortWriteCase{"FailedThenWhole", {kFail, kAll, kAll},
                       [](const auto& l) { return l[1] + "\n" + l[2] + "\n"; }},
        ShortWriteCase{"NothingWritten", {kAll, 0, kAll},
                       [](const auto& l) { return l[0] + "\n" + l[2] + "\n"; }},
        ShortWriteCase{"ShortThenFailedThenWhole", {10, kFail, kAll},
                       [](const auto& l) { return l[0].substr(0, 10) + "\n" + l[2] + "\n"; }},
        // The second write got only the line feed that closes the fragment out.
        ShortWriteCase{"ShortThenOnlyLineFeed", {10, 1, kAll},
                       [](const auto& l) { return l[0].substr(0, 10) + "\n" + l[2] + "\n"; }},
        ShortWriteCase{"TwoShortWrites", {10, 10, kAll},
                       [](const auto& l) {
                         return l[0].substr(0, 10) + "\n" + l[1].substr(0, 9) + "\n" + l[2] + "\n";
                       }},
        // Only the line feed was lost: the record itself survives whole.
        ShortWriteCase{"LineFeedLost", {kAllButLast, kAll, kAll},
                       [](const auto& l) { return l[0] + "\n" + l[1] + "\n" + l[2] + "\n"; }}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace orvex::runtime
