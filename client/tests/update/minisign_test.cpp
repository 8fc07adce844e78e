/*
 * Tests the minisign signature code: strict base64 decoding, parsing of the public key setting and
 * the signature text, and verify_package on a 100003-byte file. The fixture's verify follows the
 * updater's path. It parses the key, parses the signature, hashes the file with PackageHasher, and
 * passes the digest and an open descriptor to verify_package. The cases cover both signature
 * algorithms, a foreign key, a key with the right id but other bytes, changed bytes, a changed
 * trusted comment, and malformed texts.
 */
#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/unique_fd.hpp"
#include "temp_folder.hpp"
#include "text/base64_encode.hpp"
#include "update/base64_strict.hpp"
#include "update/minisign_format.hpp"
#include "update/signature_check.hpp"
#include "update_fixture.hpp"

namespace orvex::client::update {
namespace {

using testing::TempFolder;

class MinisignTest : public ::testing::Test {
 protected:
  void SetUp() override {
    key_ = testing::make_test_key(folder_.path());
    package_ = folder_.file("package.tar.gz");
    // 100000 'x' plus "end" makes 100003 bytes, so offsets 0, 50000 and 100002 hit the first, a
    // middle and the last byte.
    testing::write_file(package_, std::string(100000, 'x') + "end");
  }

  // Verifies `file` against the signature text as the updater does.
  std::expected<void, std::string> verify(const std::string& key_setting, const std::string& signature_text,
                                          const std::string& file) {
    auto key = parse_public_key_setting(key_setting);
    if (!key) return std::unexpected(key.error());
    auto signature = parse_signature_text(signature_text);
    if (!signature) return std::unexpected(signature.error());
    // The digest is computed from the file's contents read separately, and verify_package receives
    // it together with the descriptor.
    orvex::platform::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    PackageHasher hasher;
    hasher.update(testing::read_file(file));
    return verify_package(*key, *signature, hasher.finish(), fd.get());
  }

  TempFolder folder_;
  testing::TestKey key_;
  std::string package_;
};

// Rejected inputs are missing padding, embedded spaces or newlines, extra padding, padding alone,
// data after padding, and a character outside the standard alphabet. The empty string decodes to
// empty.
TEST(Base64StrictTest, RefusesWhatLenientDecodersSkip) {
  EXPECT_EQ(base64_decode_strict("aGVsbG8="), "hello");
  EXPECT_EQ(base64_decode_strict("aGVsbA=="), "hell");
  EXPECT_EQ(base64_decode_strict(""), "");
  for (const char* bad : {"aGVsbG8", "aGV sbG8=", "aGVs\nbG8=", "a=Vsb G8=", "aGVsbG8==", "====", "aGVsbA=a", "aGVs_G8="})
    EXPECT_FALSE(base64_decode_strict(bad)) << bad;
}

TEST_F(MinisignTest, PublicKeySettingIsTheBase64OfTheTwoLineText) {
  // The setting is base64 of the whole two-line public key text, which comes to 152 characters for
  // the keys made here.
  EXPECT_EQ(key_.setting.size(), 152u);
  auto key = parse_public_key_setting(key_.setting);
  ASSERT_TRUE(key) << key.error();
  // The comment line names the key id (minisign leaves out leading zeros).
  const std::string first_line = key_.public_text.substr(0, key_.public_text.find('\n'));
  // The id is the last word of the comment line. It is compared as a number because it may lack
  // leading zeros, while key_id_hex always yields 16 digits.
  const std::string named = first_line.substr(first_line.rfind(' ') + 1);
  EXPECT_EQ(std::stoull(named, nullptr, 16), std::stoull(key_id_hex(key->key_id), nullptr, 16)) << first_line;
  EXPECT_EQ(key_id_hex(key->key_id).size(), 16u);
}

TEST_F(MinisignTest, BothSignatureFormsOfMinisignVerify) {
  for (bool legacy : {false, true}) {
    const std::string signature = testing::sign_file(key_, package_, legacy);
    ASSERT_FALSE(signature.empty());
    auto parsed = parse_signature_text(signature);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->algorithm,
              legacy ? MinisignSignature::Algorithm::Legacy : MinisignSignature::Algorithm::Prehashed);
    auto verified = verify(key_.setting, signature, package_);
    EXPECT_TRUE(verified) << "legacy=" << legacy << ": " << verified.error();
  }
}

TEST_F(MinisignTest, AnotherKeyIsRefusedByItsId) {
  const auto other = testing::make_test_key(folder_.path(), "other");
  const std::string signature = testing::sign_file(other, package_, false);
  auto verified = verify(key_.setting, signature, package_);
  ASSERT_FALSE(verified);
  EXPECT_EQ(verified.error(), "signature made with another key");
}

// Builds a key line from the "Ed" tag, this key's 8-byte id and the other key's 32 public bytes,
// 42 bytes in all. The id check passes, so the cryptographic check is what must refuse it.
TEST_F(MinisignTest, AKeyWithTheRightIdButOtherBytesFails) {
  const auto other = testing::make_test_key(folder_.path(), "other");
  auto mine = parse_public_key_setting(key_.setting);
  auto theirs = parse_public_key_setting(other.setting);
  ASSERT_TRUE(mine && theirs);
  // A key text carrying this key's id with the other key's bytes.
  std::string raw = "Ed";
  raw.append(reinterpret_cast<const char*>(mine->key_id.data()), 8);
  raw.append(reinterpret_cast<const char*>(theirs->public_key.data()), 32);
  const std::string forged = text::base64_encode("untrusted comment: forged\n" + text::base64_encode(raw) + "\n");
  for (bool legacy : {false, true}) {
    auto verified = verify(forged, testing::sign_file(key_, package_, legacy), package_);
    ASSERT_FALSE(verified);
    EXPECT_EQ(verified.error(), "signature verification failed");
  }
}

// Flips one bit at the first, middle and last byte, and also drops the final byte, under both
// signature forms.
TEST_F(MinisignTest, AChangedByteAnywhereFails) {
  for (bool legacy : {false, true}) {
    const std::string signature = testing::sign_file(key_, package_, legacy);
    for (std::size_t at : {std::size_t{0}, std::size_t{50000}, std::size_t{100002}}) {
      std::string content = testing::read_file(package_);
      content[at] ^= 1;
      testing::write_file(folder_.file("changed"), content);
      EXPECT_FALSE(verify(key_.setting, signature, folder_.file("changed"))) << legacy << " " << at;
    }
    std::string content = testing::read_file(package_);
    testing::write_file(folder_.file("short"), content.substr(0, content.size() - 1));
    EXPECT_FALSE(verify(key_.setting, signature, folder_.file("short")));
  }
}

// The trusted comment is rewritten after signing with one digit changed and the same length. The
// file signature still holds, and only the signature over the comment fails.
TEST_F(MinisignTest, AChangedTrustedCommentFailsTheGlobalSignature) {
  std::string signature = testing::sign_file(key_, package_, false, "timestamp:1\tfile:package.tar.gz");
  const std::size_t at = signature.find("timestamp:1");
  ASSERT_NE(at, std::string::npos);
  signature.replace(at, 11, "timestamp:2");
  auto verified = verify(key_.setting, signature, package_);
  ASSERT_FALSE(verified);
  EXPECT_EQ(verified.error(), "trusted comment signature verification failed");
}

TEST_F(MinisignTest, MalformedTextsAreRefused) {
  const std::string good = testing::sign_file(key_, package_, false);
  const std::size_t first_end = good.find('\n');
  const std::size_t second_end = good.find('\n', first_end + 1);
  // The second line of the signature text is the base64 signature line.
  const std::string signature_line = good.substr(first_end + 1, second_end - first_end - 1);
  std::string bad_algorithm = good;
  {
    // The line is decoded, its second byte is changed and it is re-encoded. The result is
    // well-formed base64 of the right length that carries an unknown algorithm tag.
    auto raw = base64_decode_strict(signature_line);
    ASSERT_TRUE(raw);
    (*raw)[1] = 'X';
    bad_algorithm.replace(first_end + 1, signature_line.size(), text::base64_encode(*raw));
  }
  // The cases are an empty text, too few lines, too many lines, a wrong first prefix, a signature
  // line missing four characters, an unknown algorithm, and one very long line.
  const std::string cases[] = {
      "",
      good.substr(0, second_end),                                       // two lines
      good + "extra\n",                                                 // five lines
      "comment: x" + good.substr(first_end),                            // wrong first prefix
      good.substr(0, first_end + 1) + signature_line.substr(4) + good.substr(second_end),  // short signature
      bad_algorithm,
      std::string(100000, 'a'),
  };
  for (const auto& text : cases) EXPECT_FALSE(parse_signature_text(text)) << text;
  // Windows line ends are read like plain ones.
  std::string crlf;
  // Converting every line end to CRLF must still parse.
  for (char c : good) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_TRUE(parse_signature_text(crlf));

  EXPECT_FALSE(parse_public_key_setting(""));
  // Dropping four characters keeps the base64 valid but removes the start of the decoded key text.
  EXPECT_FALSE(parse_public_key_setting(key_.setting.substr(4)));
  EXPECT_FALSE(parse_public_key_text("untrusted comment: x\nRWQ=\n"));
  // A public key text with a third line is refused.
  EXPECT_FALSE(parse_public_key_text(key_.public_text + "third line\n"));
}

}  // namespace
}  // namespace orvex::client::update
