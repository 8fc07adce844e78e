/*
 * Tests for content decoding and the file failure helpers. Base64 content must be canonical:
 * padded, standard alphabet, no white space, and zero unused bits. UTF-8 content passes through
 * unchanged, and the size check accepts exactly the cap but refuses one byte more. io_error and
 * file_op_timeout build protocol errors whose code, retry flag, message and details depend on the
 * errno or kind they are given. Each test calls the functions directly and compares their results.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "commands/files/file_content.hpp"
#include "commands/command_support/file_failures.hpp"
#include "params_test_support.hpp"
#include "session/session_settings.hpp"

namespace orvex::runtime {
namespace {

using testing::expect_param_error;

// Each case pairs canonical text with the bytes it must decode to. The empty text decodes to no
// bytes. "+/+/" checks that '+' and '/' take their standard values and that bytes above 0x7F come
// back intact.
TEST(DecodeContent, CanonicalBase64) {
  struct Case {
    std::string text;
    std::string bytes;
  };
  const Case cases[] = {
      {"QUJD", "ABC"},
      {"QUI=", "AB"},
      {"QQ==", "A"},
      {"", ""},
      {"/w==", "\xff"},
      {"+/+/", "\xfb\xff\xbf"},
      {"QUJDREVG", "ABCDEF"},
  };
  for (const Case& c : cases) {
    // Tags any failure with the input text, so a failing case inside the loop can be told apart
    // from the others.
    SCOPED_TRACE(c.text);
    const auto decoded = decode_content(c.text, FileEncoding::Base64);
    // ASSERT_TRUE returns from the whole test, not just this iteration, so the cases after a
    // failed decode are not checked.
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, c.bytes);
  }
}

// "QUJ=" carries 18 bits of which only 16 are kept, so the last two bits of 'J' (001001) must be
// zero; the canonical form is "QUI=". "QR==" keeps 8 of 12 bits, and 'R' (010001) leaves 0001
// over.
TEST(DecodeContent, RefusesNonCanonicalBase64) {
  const char* cases[] = {
      "QUI",       // padding left out
      "QUJD\n",    // line break
      "QU JD",     // white space
      "QQ==QUJD",  // padding in the middle
      "QU=D",      // padding inside a group
      "Q===",      // three padding characters
      "====",      // padding only
      "QUJ=",      // unused bits not zero
      "QR==",      // unused bits not zero
      "-_-_",      // URL-safe alphabet
      "QUJD====",  // a group of padding only
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    const auto decoded = decode_content(text, FileEncoding::Base64);
    ASSERT_FALSE(decoded.has_value());
    // Every refusal yields the same record, with code invalid_base64 and field content, so the
    // error does not say which rule the text broke.
    expect_param_error(decoded.error(),
                       {"", "invalid_base64", "`content` geçerli base64 değil", "content"});
  }
}

TEST(DecodeContent, Utf8KeepsTheTextAndWriteParamsSelectTheEncoding) {
  // Utf8 returns even "QUI" unchanged, though the Base64 cases above refuse it. The WriteParams
  // overload picks the decoding from params.encoding, so the same content becomes "ABC" or stays
  // "QUJD".
  EXPECT_EQ(decode_content("QUI", FileEncoding::Utf8), "QUI");
  WriteParams params;
  params.content = "QUJD";
  params.encoding = FileEncoding::Base64;
  EXPECT_EQ(decode_content(params), "ABC");
  params.encoding = FileEncoding::Utf8;
  EXPECT_EQ(decode_content(params), "QUJD");
}

TEST(ContentLimit, TheCapItselfPassesOneMoreByteFails) {
  // The cap is read from a default-constructed RuntimeLimits, so this test also pins that default
  // at 10485760.
  const std::uint64_t cap = RuntimeLimits{}.content_bytes_cap;
  // A Status that holds a value means success. A size equal to the cap passes; cap plus one fails.
  EXPECT_TRUE(content_limit_error(cap, 10'485'760));
  const protocol::Status over = content_limit_error(cap, 10'485'761);
  ASSERT_FALSE(over.has_value());
  // The record lists code, message, retryable and details in that order, and details name the
  // limit "content_bytes" with the cap as max.
  EXPECT_EQ(protocol::error_record(over.error()),
            R"({"code":"LIMIT_EXCEEDED","message":"içerik 10485761 bayt; en fazla 10485760 bayta )"
            R"(izin verilir","retryable":false,"details":{"limit":"content_bytes","max":10485760}})");

  // The cap argument decides, not the runtime default. With cap 3, a size of zero passes and 4
  // fails, and the message carries both numbers.
  EXPECT_TRUE(content_limit_error(3, 0));
  const protocol::Status four = content_limit_error(3, 4);
  ASSERT_FALSE(four.has_value());
  EXPECT_EQ(four.error().message, "içerik 4 bayt; en fazla 3 bayta izin verilir");
}

TEST(FileFailures, IoErrorByKind) {
  // ENOENT maps to NotFound and is not retryable. The message is the path, a colon and the OS text
  // for the errno.
  const protocol::RuntimeError missing = io_error("src/a.txt", ENOENT);
  EXPECT_EQ(missing.code, protocol::ErrorCode::NotFound);
  EXPECT_FALSE(missing.retryable);
  EXPECT_EQ(missing.message, "src/a.txt: " + protocol::os_error_text(ENOENT));
  EXPECT_EQ(missing.details, (protocol::Json{{"kind", "NotFound"}, {"path", "src/a.txt"}}));

  // EACCES maps to IoError and is retryable, with kind PermissionDenied in details.
  const protocol::RuntimeError denied = io_error("b", EACCES);
  EXPECT_EQ(denied.code, protocol::ErrorCode::IoError);
  EXPECT_TRUE(denied.retryable);
  EXPECT_EQ(denied.details, (protocol::Json{{"kind", "PermissionDenied"}, {"path", "b"}}));

  // This overload takes a kind name and a message text instead of an errno. The kind goes into
  // details unchanged, and the message is prefixed with the path.
  const protocol::RuntimeError short_write = io_error("c", "WriteZero", "failed to write whole buffer");
  EXPECT_EQ(short_write.code, protocol::ErrorCode::IoError);
  EXPECT_TRUE(short_write.retryable);
  EXPECT_EQ(short_write.message, "c: failed to write whole buffer");
  EXPECT_EQ(short_write.details, (protocol::Json{{"kind", "WriteZero"}, {"path", "c"}}));
}

TEST(FileFailures, FileOpTimeout) {
  using namespace std::chrono_literals;
  // The operation name is put before the timeout phrase, and 10 s is reported as timeout_ms 10000.
  const protocol::RuntimeError error = file_op_timeout(10s, "dosya okuma");
  EXPECT_EQ(protocol::error_record(error),
            R"({"code":"TIMEOUT","message":"dosya okuma zaman aşımına uğradı","retryable":true,)"
            R"("details":{"timeout_ms":10000}})");
  // 1999 µs is reported as 1, so the part below a whole millisecond is cut off, not rounded.
  EXPECT_EQ(file_op_timeout(1999us, "dosya yazma").details, (protocol::Json{{"timeout_ms", 1}}));
}

}  // namespace
}  // namespace orvex::runtime
