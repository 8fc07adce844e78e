/*
 * Unit tests of read_file and find_utf8_fault against real files in a TempTree. Table-driven cases
 * check the content kept under a byte limit, the encoding label, the whole-file size and SHA-256,
 * and the truncation flag. They also check the error code, message and details for invalid UTF-8,
 * folders, missing files, special files and links that leave the tree. Each case builds a fresh
 * tree, so no file carries over between cases.
 */
#include "commands/files/file_read.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "file_job_test_support.hpp"
#include "text/sha256.hpp"
#include "text/utf8_fault.hpp"
#include "workspace_test_support.hpp"

namespace orvex::runtime {
namespace {

using testing::TempTree;

// Passes the absolute path, the relative name that messages and details report, and the tree's
// base. The default limit of 1 << 20 = 1,048,576 bytes is above every file these tests read, so
// only an explicit smaller max_bytes truncates.
protocol::Result<FileReadResult> read_in(const TempTree& tree, const std::string& relative,
                               FileEncoding encoding = FileEncoding::Utf8,
                               std::uint64_t max_bytes = 1 << 20) {
  return read_file(tree.path(relative), relative, tree.base(), encoding, max_bytes);
}

// Cycles the digits 0-9, so count 12 gives "012345678901". Any prefix is then a known string,
// which lets big.substr check a cut exactly.
std::string digits(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += static_cast<char>('0' + i % 10);
  return text;
}

TEST(FileReadTest, ContentSizeTruncationAndDigestOfTheWholeFile) {
  struct Case {
    std::string name;
    std::string file;
    FileEncoding encoding;
    std::uint64_t max_bytes;
    std::string content;
    bool truncated;
  };
  const std::string big = digits(200'000);  // several 64 KiB chunks
  // In UTF-8 a character split by the limit is dropped whole, yet truncated is still set: "a" plus
  // a two-byte character under limit 2 keeps only "a", and a four-byte character under limit 3
  // keeps nothing. Base64 encodes the raw kept bytes instead, so the same limit 2 gives "YcM=". A
  // file exactly at the limit is not truncated, since no byte lies beyond it.
  const std::vector<Case> cases = {
      {"empty utf-8", "", FileEncoding::Utf8, 100, "", false},
      {"empty base64", "", FileEncoding::Base64, 100, "", false},
      {"cut at the limit", "0123456789", FileEncoding::Utf8, 4, "0123", true},
      {"below the limit", "0123456789", FileEncoding::Utf8, 100, "0123456789", false},
      {"exactly the limit", "0123456789", FileEncoding::Utf8, 10, "0123456789", false},
      {"cut inside a two-byte character", "a\xC3\xA9", FileEncoding::Utf8, 2, "a", true},
      {"whole two-byte character", "a\xC3\xA9", FileEncoding::Utf8, 3, "a\xC3\xA9", false},
      {"cut inside a four-byte character", "\xF0\x9F\x98\x80x", FileEncoding::Utf8, 3, "", true},
      {"base64 of three bytes", "ABC", FileEncoding::Base64, 100, "QUJD", false},
      {"base64 with padding", "AB", FileEncoding::Base64, 100, "QUI=", false},
      {"base64 of the kept bytes", "0123456789", FileEncoding::Base64, 4, "MDEyMw==", true},
      {"base64 keeps a cut character", "a\xC3\xA9", FileEncoding::Base64, 2, "YcM=", true},
      {"many chunks", big, FileEncoding::Utf8, 70'000, big.substr(0, 70'000), true},
      {"many chunks whole", big, FileEncoding::Utf8, 200'000, big, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    tree.file("f.txt", c.file);
    // Size and digest describe the whole file, not the kept content: "cut at the limit" returns
    // "0123" with size 10 and the SHA-256 of all ten bytes.
    const auto read = read_in(tree, "f.txt", c.encoding, c.max_bytes);
    ASSERT_TRUE(read.has_value()) << read.error().message;
    EXPECT_EQ(read->content, c.content);
    EXPECT_EQ(read->encoding, c.encoding == FileEncoding::Utf8 ? "utf-8" : "base64");
    EXPECT_EQ(read->size, c.file.size());
    EXPECT_EQ(read->truncated, c.truncated);
    EXPECT_EQ(read->sha256, text::sha256_hex(c.file));
  }
}

TEST(FileReadTest, InvalidUtf8NamesTheOffsetOfTheFirstFault) {
  struct Case {
    std::string name;
    std::string file;
    std::uint64_t max_bytes;
    std::size_t offset;
  };
  // The offset is that of the first fault among the kept bytes. With limit 8, the bad byte at 5 is
  // inside the kept part and is reported. A leading bad byte is reported at 0 even though a cut
  // character follows. "a", E0, 80 under limit 3 is refused at 1, because E0 followed by 80 can
  // never begin a valid character. An incomplete character at the end of an uncut file is a fault
  // too.
  const std::vector<Case> cases = {
      {"incomplete character at the end of a whole file", "ab\xC3", 100, 2},
      {"bad byte, file whole", "hello\xFFworld", 100, 5},
      {"bad byte before the cut", "hello\xFFworld", 8, 5},
      {"bad byte and a cut character", "\xFF" "a\xC3\xA9", 3, 0},
      {"cut tail that is no character start", "a\xE0\x80zz", 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    tree.file("f.txt", c.file);
    const auto read = read_in(tree, "f.txt", FileEncoding::Utf8, c.max_bytes);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().code, protocol::ErrorCode::InvalidRequest);
    EXPECT_FALSE(read.error().retryable);
    EXPECT_EQ(read.error().message, "f.txt geçerli UTF-8 değil (bayt " + std::to_string(c.offset) +
                                        "); `encoding: \"base64\"` ile okunabilir");
    EXPECT_EQ(read.error().details, (protocol::Json{{"path", "f.txt"}, {"reason", "not_valid_utf8"}}));
    // The same file and limit read fine as base64, the encoding the error message points to.
    EXPECT_TRUE(read_in(tree, "f.txt", FileEncoding::Base64, c.max_bytes).has_value());
  }
}

TEST(FileReadTest, Utf8FaultTellsACutCharacterFromABadSequence) {
  struct Case {
    std::string bytes;
    std::optional<text::Utf8Fault> fault;
  };
  // Each expected fault pairs an offset with a flag that is true only when the bytes stop early
  // but could still begin a valid character. E0 then A0 is a cut; E0 then 9F is wrong at once and
  // gets false. Text with no fault, empty or not, gives nullopt.
  const std::vector<Case> cases = {
      {"", std::nullopt},
      {"plain \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", std::nullopt},
      {"a\xC3", text::Utf8Fault{1, true}},
      {"a\xE2\x82", text::Utf8Fault{1, true}},
      {"\xF0\x9F\x98", text::Utf8Fault{0, true}},
      {"\xE0\xA0", text::Utf8Fault{0, true}},
      {"\xE0\x9F", text::Utf8Fault{0, false}},          // overlong
      {"\xC0\x80", text::Utf8Fault{0, false}},          // overlong
      {"ab\xED\xA0\x80", text::Utf8Fault{2, false}},    // surrogate
      {"\xF4\x90\x80\x80", text::Utf8Fault{0, false}},  // above U+10FFFF
      {"\xF5", text::Utf8Fault{0, false}},
      {"x\x80", text::Utf8Fault{1, false}},             // lone continuation byte
      {"\xC3(", text::Utf8Fault{0, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    EXPECT_EQ(text::find_utf8_fault(c.bytes), c.fault);
  }
}

TEST(FileReadTest, FoldersMissingFilesAndSpecialFilesAreRefused) {
  TempTree tree;
  tree.dir("sub");
  tree.fifo("pipe");
  testing::socket_file(tree.path("sock"));
  tree.link("to-pipe", "pipe");

  const auto folder = read_in(tree, "sub");
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().code, protocol::ErrorCode::InvalidRequest);
  EXPECT_EQ(folder.error().message, "sub bir dizin; yalnızca dosya okunabilir");
  EXPECT_EQ(folder.error().details, (protocol::Json{{"path", "sub"}, {"reason", "is_directory"}}));

  const auto missing = read_in(tree, "missing.txt");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().code, protocol::ErrorCode::NotFound);
  EXPECT_FALSE(missing.error().retryable);
  // A missing file reports the errno text after the relative name, and its details carry "kind"
  // rather than the "reason" of the other refusals.
  EXPECT_EQ(missing.error().message, "missing.txt: " + protocol::os_error_text(ENOENT));
  EXPECT_EQ(missing.error().details, (protocol::Json{{"kind", "NotFound"}, {"path", "missing.txt"}}));

  for (const std::string name : {"pipe", "sock", "to-pipe"}) {
    SCOPED_TRACE(name);
    // Opening a FIFO for reading blocks until a writer opens it, so every attempt runs through
    // run_without_blocking with the pipe's path. The link to the pipe gets the same refusal as the
    // pipe, so links are followed before the type is checked.
    const auto special =
        testing::run_without_blocking(tree.path("pipe"), [&] { return read_in(tree, name); });
    ASSERT_FALSE(special.has_value());
    EXPECT_EQ(special.error().code, protocol::ErrorCode::InvalidRequest);
    EXPECT_EQ(special.error().message, name + " normal bir dosya değil");
    EXPECT_EQ(special.error().details, (protocol::Json{{"path", name}, {"reason", "not_a_regular_file"}}));
  }
}

TEST(FileReadTest, LinksAreReadThroughAndMayNotLeadOutside) {
  TempTree tree;
  TempTree outside;
  tree.file("real.txt", "inside");
  tree.link("inner", "real.txt");
  tree.link("outer", outside.file("secret.txt", "outside"));

  const auto inner = read_in(tree, "inner");
  ASSERT_TRUE(inner.has_value());
  EXPECT_EQ(inner->content, "inside");
  EXPECT_EQ(inner->sha256, text::sha256_hex("inside"));

  // The link lies inside the tree but leads out of it, so the read is refused with
  // PathOutsideWorkspace and details that hold only the reason.
  const auto outer = read_in(tree, "outer");
  ASSERT_FALSE(outer.has_value());
  EXPECT_EQ(outer.error().code, protocol::ErrorCode::PathOutsideWorkspace);
  EXPECT_EQ(outer.error().details, (protocol::Json{{"reason", "handle_escape"}}));
}

TEST(FileReadTest, JsonKeysInBytewiseOrder) {
  // The record is built with the digest after size and truncated, yet the dump must put sha256
  // before size, so keys follow byte order.
  const FileReadResult result{"hi", "utf-8", 2, false, text::sha256_hex("hi")};
  EXPECT_EQ(result.to_json().dump(), R"({"content":"hi","encoding":"utf-8","sha256":")" +
                                         text::sha256_hex("hi") + R"(","size":2,"truncated":false})");
}

}  // namespace
}  // namespace orvex::runtime
