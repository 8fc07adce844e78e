/*
 * Tests for runtime errors. They fix fifteen ErrorCode values with their numbering and wire names,
 * which codes runtime_error marks retryable, the builder helpers with their exact JSON records,
 * and how with_detail and with_details edit details. They also check text helpers for OS error
 * numbers. The kCodes table drives the first two tests.
 */
#include "protocol/runtime_error.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

namespace orvex::protocol {
namespace {

// One error code, its wire string, and whether runtime_error(code, message) must mark it
// retryable.
struct CodeCase {
  ErrorCode code;
  std::string wire;
  bool retryable;  // of runtime_error(code, message)
};

// Listed in enum order; the first test needs each entry's index to equal the code's numeric value.
const std::vector<CodeCase> kCodes = {
    {ErrorCode::InvalidRequest, "INVALID_REQUEST", false},
    {ErrorCode::UnknownCommand, "UNKNOWN_COMMAND", false},
    {ErrorCode::PermissionDenied, "PERMISSION_DENIED", false},
    {ErrorCode::PathOutsideWorkspace, "PATH_OUTSIDE_WORKSPACE", false},
    {ErrorCode::NotFound, "NOT_FOUND", false},
    {ErrorCode::AlreadyExists, "ALREADY_EXISTS", false},
    {ErrorCode::Conflict, "CONFLICT", false},
    {ErrorCode::PatchFailed, "PATCH_FAILED", false},
    {ErrorCode::ProcessNotFound, "PROCESS_NOT_FOUND", false},
    {ErrorCode::GitError, "GIT_ERROR", false},
    {ErrorCode::LimitExceeded, "LIMIT_EXCEEDED", false},
    {ErrorCode::IoError, "IO_ERROR", true},
    {ErrorCode::Timeout, "TIMEOUT", true},
    {ErrorCode::Cancelled, "CANCELLED", false},
    {ErrorCode::Internal, "INTERNAL", true},
};

TEST(ErrorCodeTest, FifteenCodesInOrderWithTheirWireStrings) {
  ASSERT_EQ(kCodes.size(), 15u);
  for (std::size_t i = 0; i < kCodes.size(); ++i) {
    SCOPED_TRACE(kCodes[i].wire);
    // Casting the code to an integer ties it to its table index, so adding a code anywhere but the
    // end fails this test.
    EXPECT_EQ(static_cast<std::size_t>(kCodes[i].code), i);
    EXPECT_EQ(error_code_str(kCodes[i].code), kCodes[i].wire);
  }
}

// Only IoError, Timeout and Internal come out retryable. With no details the record leaves the
// "details" key out entirely.
TEST(RuntimeErrorTest, GeneralConstructorIsRetryableForIoTimeoutAndInternalOnly) {
  for (const CodeCase& c : kCodes) {
    SCOPED_TRACE(c.wire);
    const RuntimeError error = runtime_error(c.code, "ileti");
    EXPECT_EQ(error.code, c.code);
    EXPECT_EQ(error.message, "ileti");
    EXPECT_EQ(error.retryable, c.retryable);
    EXPECT_FALSE(error.details.has_value());
    EXPECT_EQ(error_record(error), R"({"code":")" + c.wire +
                                       R"(","message":"ileti","retryable":)" +
                                       (c.retryable ? "true" : "false") + "}");
  }
}

struct RecordCase {
  std::string name;
  RuntimeError error;
  std::string wire;
};

// Records keep the key order code, message, retryable, details, and sort the keys inside details
// bytewise at every level. unknown_command copies the raw type into both message and details,
// escaping the quote and newline. interrupted_error uses INTERNAL, retryable, with reason
// "interrupted". Null details set by with_details are written as "details":null, not left out.
TEST(RuntimeErrorTest, BuildersAndTheirWireRecords) {
  const std::vector<RecordCase> cases = {
      {"invalid_request", invalid_request("schema", "geçersiz request: missing field `v`"),
       R"({"code":"INVALID_REQUEST","message":"geçersiz request: missing field `v`",)"
       R"("retryable":false,"details":{"reason":"schema"}})"},
      {"cancelled_error", cancelled_error(),
       R"({"code":"CANCELLED","message":"komut iptal edildi","retryable":false})"},
      {"interrupted_error", interrupted_error(),
       R"({"code":"INTERNAL","message":"komut yarıda kesildi","retryable":true,)"
       R"("details":{"reason":"interrupted"}})"},
      {"unknown_command", unknown_command("foo.bar"),
       R"({"code":"UNKNOWN_COMMAND","message":"bilinmeyen komut: foo.bar","retryable":false,)"
       R"("details":{"type":"foo.bar"}})"},
      {"unknown_command raw type", unknown_command("File Read\"\n"),
       R"({"code":"UNKNOWN_COMMAND","message":"bilinmeyen komut: File Read\"\n",)"
       R"("retryable":false,"details":{"type":"File Read\"\n"}})"},
      {"invalid_field", invalid_field("invalid_path", "yol geçersiz", "path"),
       R"({"code":"INVALID_REQUEST","message":"yol geçersiz","retryable":false,)"
       R"("details":{"field":"path","reason":"invalid_path"}})"},
      {"null details", with_details(cancelled_error(), Json()),
       R"({"code":"CANCELLED","message":"komut iptal edildi","retryable":false,"details":null})"},
      {"details sorted", with_details(runtime_error(ErrorCode::Timeout, "t"),
                                      Json{{"z", 1}, {"a", Json{{"y", 2}, {"b", 3}}}}),
       R"({"code":"TIMEOUT","message":"t","retryable":true,"details":{"a":{"b":3,"y":2},"z":1}})"},
  };
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_record(c.error), c.wire);
  }
}

// append_error_record adds to the end of the string it is given; the existing "prefix:" must stay
// in front.
TEST(RuntimeErrorTest, AppendErrorRecordAppendsToExistingText) {
  std::string out = "prefix:";
  append_error_record(out, cancelled_error());
  EXPECT_EQ(out,
            R"(prefix:{"code":"CANCELLED","message":"komut iptal edildi","retryable":false})");
}

struct WithDetailCase {
  std::string name;
  std::optional<Json> before;
  std::string key;
  Json value;
  Json after;
};

// Object details gain the key or have it replaced. Details that are absent, a string, null or an
// array are replaced by a new object holding just that key. Code, message and retryable never
// change.
TEST(RuntimeErrorTest, WithDetailInsertsIntoAnObjectOrStartsOne) {
  const std::vector<WithDetailCase> cases = {
      {"adds a key", Json{{"reason", "x"}}, "field", "path",
       Json{{"field", "path"}, {"reason", "x"}}},
      {"replaces a key", Json{{"reason", "x"}, {"max", 3}}, "reason", "y",
       Json{{"reason", "y"}, {"max", 3}}},
      {"no details", std::nullopt, "field", "path", Json{{"field", "path"}}},
      {"string details", Json("text"), "field", "path", Json{{"field", "path"}}},
      {"null details", Json(), "limit", 10, Json{{"limit", 10}}},
      {"array details", Json::array({1, 2}), "max", Json::array({3}),
       Json{{"max", Json::array({3})}}},
      {"empty object", Json::object(), "k", Json(), Json{{"k", nullptr}}},
  };
  for (const WithDetailCase& c : cases) {
    SCOPED_TRACE(c.name);
    RuntimeError error = runtime_error(ErrorCode::NotFound, "m");
    error.details = c.before;
    const RuntimeError changed = with_detail(error, c.key, c.value);
    EXPECT_EQ(changed.details, std::optional<Json>(c.after));
    EXPECT_EQ(changed.code, ErrorCode::NotFound);
    EXPECT_EQ(changed.message, "m");
    EXPECT_FALSE(changed.retryable);
  }
}

// Details are sorted when written, so the added "field" comes before the existing "reason".
TEST(RuntimeErrorTest, WithDetailWritesTheFieldBeforeTheReason) {
  const RuntimeError error = with_detail(invalid_request("x", "m"), "field", "path");
  EXPECT_EQ(error_record(error),
            R"({"code":"INVALID_REQUEST","message":"m","retryable":false,)"
            R"("details":{"field":"path","reason":"x"}})");
}

// with_details stores the value as given, whatever kind it is.
TEST(RuntimeErrorTest, WithDetailsReplacesWhateverWasThere) {
  for (const Json& value : {Json(), Json("s"), Json::array({1}), Json{{"only", true}}}) {
    SCOPED_TRACE(value.dump());
    const RuntimeError error = with_details(invalid_request("x", "m"), value);
    EXPECT_EQ(error.details, std::optional<Json>(value));
  }
}

// Editing the copy's details and message must leave the original's unchanged.
TEST(RuntimeErrorTest, CopiesAreIndependent) {
  const RuntimeError original = invalid_request("schema", "m");
  RuntimeError copy = original;
  EXPECT_EQ(copy, original);
  copy = with_detail(std::move(copy), "field", "x");
  copy.message += "!";
  EXPECT_EQ(original.details, (Json{{"reason", "schema"}}));
  EXPECT_EQ(original.message, "m");
}

// The system's text for the error number, followed by "(os error N)".
TEST(RuntimeErrorTest, OsErrorTextCarriesTheNumber) {
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(EPIPE), "Broken pipe (os error 32)");
}

// EACCES and EPERM share PermissionDenied; numbers without their own name, including 0 and ECHILD,
// give "Uncategorized".
TEST(RuntimeErrorTest, IoErrorKindNames) {
  const std::vector<std::pair<int, std::string>> cases = {
      {ENOENT, "NotFound"},           {EACCES, "PermissionDenied"},
      {EPERM, "PermissionDenied"},    {EEXIST, "AlreadyExists"},
      {EPIPE, "BrokenPipe"},          {ENOTDIR, "NotADirectory"},
      {EISDIR, "IsADirectory"},       {ENOTEMPTY, "DirectoryNotEmpty"},
      {ENOSPC, "StorageFull"},        {ETIMEDOUT, "TimedOut"},
      {EINVAL, "InvalidInput"},       {EINTR, "Interrupted"},
      {ENAMETOOLONG, "InvalidFilename"}, {ECHILD, "Uncategorized"},
      {0, "Uncategorized"},
  };
  for (const auto& [number, kind] : cases) {
    SCOPED_TRACE(number);
    EXPECT_EQ(io_error_kind(number), kind);
  }
}

}  // namespace
}  // namespace orvex::protocol
