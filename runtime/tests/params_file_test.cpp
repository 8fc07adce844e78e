/*
 * Tests for the readers that turn JSON params into ReadParams, WriteParams, PatchParams and
 * DeleteParams. Each case goes through expect_reader_values, which compares the parsed struct, or
 * expect_reader_errors, which compares the error's code, message and field. The cases fix rules
 * the readers share: params must be an object, unknown keys are reported before missing or
 * mistyped ones, and null counts as absent. When several keys are wrong, the first in checking
 * order decides. SHA-256 digests are accepted in either letter case and stored lowercase.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/files/file_params.hpp"
#include "params_test_support.hpp"

namespace orvex::runtime {
namespace {

using testing::expect_reader_errors;
using testing::expect_reader_values;
using testing::ParamErrorCase;

// Two 64-character hex digests that differ only in letter case, used to show that the write and
// patch readers store the lowercase form.
const std::string kLowerDigest(64, 'a');
const std::string kUpperDigest(64, 'A');

// Fixes path and content so that only expected_sha256 varies. The digest is pasted in raw, without
// JSON escaping.
std::string with_digest(const std::string& digest) {
  return R"({"path":"a","content":"x","expected_sha256":")" + digest + "\"}";
}

TEST(ReadParams, Values) {
  struct Case {
    std::string params;
    ReadParams expected;
  };
  // ReadParams fields are path, encoding and max_bytes; the defaults are Utf8 and no limit. The
  // reader accepts an empty path, and max_bytes takes the full uint64 range up to
  // 18446744073709551615.
  const Case cases[] = {
      {R"({"path":"a.txt"})", {"a.txt", FileEncoding::Utf8, std::nullopt}},
      {R"({"path":"","encoding":null,"max_bytes":null})", {"", FileEncoding::Utf8, std::nullopt}},
      {R"({"path":"b","encoding":"base64","max_bytes":1})", {"b", FileEncoding::Base64, 1}},
      {R"({"path":"b","encoding":"utf-8","max_bytes":18446744073709551615})",
       {"b", FileEncoding::Utf8, UINT64_MAX}},
  };
  expect_reader_values(parse_read_params, cases);
}

TEST(ReadParams, Errors) {
  // Every max_bytes failure gets this one text, whether the value is zero, negative, fractional,
  // written with an exponent, a string or a boolean.
  const std::string max_bytes = "`max_bytes` sıfırdan büyük bir tamsayı olmalı";
  const std::string encoding = "`encoding` `utf-8` veya `base64` olmalı";
  // "[]" is refused as a non-object before any key is looked at. With unknown keys zeta and alpha,
  // alpha is reported, so unknown keys are checked in sorted order, not text order. Keys match
  // case-sensitively, so "Path" is unknown and path is then never read. Encoding names must be
  // exactly "utf-8" or "base64". max_bytes must be a plain integer literal above zero, so 5.0 and
  // 1e3 fail although their values are whole.
  const ParamErrorCase cases[] = {
      {"[]", "invalid_params", "params bir JSON nesnesi olmalı", "params"},
      {R"({"path":"a","zeta":1,"alpha":2})", "unknown_param", "bilinmeyen parametre: `alpha`",
       "alpha"},
      {R"({"bogus":1})", "unknown_param", "bilinmeyen parametre: `bogus`", "bogus"},
      {R"({"Path":"a"})", "unknown_param", "bilinmeyen parametre: `Path`", "Path"},
      {"{}", "missing_param", "`path` gerekli", "path"},
      {R"({"path":null})", "missing_param", "`path` gerekli", "path"},
      {R"({"path":5})", "invalid_params", "`path` metin olmalı", "path"},
      {R"({"path":"a","encoding":"UTF-8"})", "invalid_params", encoding, "encoding"},
      {R"({"path":"a","encoding":1})", "invalid_params", encoding, "encoding"},
      {R"({"path":"a","max_bytes":0})", "invalid_params", max_bytes, "max_bytes"},
      {R"({"path":"a","max_bytes":-1})", "invalid_params", max_bytes, "max_bytes"},
      {R"({"path":"a","max_bytes":1.5})", "invalid_params", max_bytes, "max_bytes"},
      {R"({"path":"a","max_bytes":5.0})", "invalid_params", max_bytes, "max_bytes"},
      {R"({"path":"a","max_bytes":1e3})", "invalid_params", max_bytes, "max_bytes"},
      {R"({"path":"a","max_bytes":"5"})", "invalid_params", max_bytes, "max_bytes"},
      {R"({"path":"a","max_bytes":true})", "invalid_params", max_bytes, "max_bytes"},
      // Checked in key order: encoding before max_bytes.
      {R"({"path":"a","encoding":"x","max_bytes":0})", "invalid_params", encoding, "encoding"},
  };
  expect_reader_errors(parse_read_params, cases);
}

TEST(WriteParams, Values) {
  struct Case {
    std::string params;
    WriteParams expected;
  };
  // WriteParams fields are path, content, encoding, create_dirs, overwrite and expected_sha256.
  // Their defaults are Utf8, create_dirs false, overwrite true and no digest. Empty content is
  // accepted. In a mixed digest only the letters A to F are lowered; the digits stay as sent.
  const Case cases[] = {
      {R"({"path":"a","content":""})", {"a", "", FileEncoding::Utf8, false, true, std::nullopt}},
      {R"({"path":"a","content":"QUJD","encoding":"base64","create_dirs":true,)"
       R"("overwrite":false,"expected_sha256":null})",
       {"a", "QUJD", FileEncoding::Base64, true, false, std::nullopt}},
      {with_digest(kUpperDigest), {"a", "x", FileEncoding::Utf8, false, true, kLowerDigest}},
      {with_digest("0123456789abcdefABCDEF" + std::string(42, '0')),
       {"a", "x", FileEncoding::Utf8, false, true,
        "0123456789abcdefabcdef" + std::string(42, '0')}},
  };
  expect_reader_values(parse_write_params, cases);
}

TEST(WriteParams, Errors) {
  // Shared text for digests of the wrong shape. A digest that is not a string gets the type
  // message instead.
  const std::string hex = "`expected_sha256` 64 karakterlik hex olmalı";
  // The unknown key "extra" is reported although path is also missing. A null content counts as
  // missing. Encoding "Base64" fails because case matters, and create_dirs and overwrite accept
  // only JSON booleans. The digest must be exactly 64 hex characters: 63, 65, or 63 plus a 'g' all
  // fail.
  const ParamErrorCase cases[] = {
      {R"({"content":"x","extra":1})", "unknown_param", "bilinmeyen parametre: `extra`", "extra"},
      {R"({"content":"x"})", "missing_param", "`path` gerekli", "path"},
      {R"({"path":"a"})", "missing_param", "`content` gerekli", "content"},
      {R"({"path":"a","content":null})", "missing_param", "`content` gerekli", "content"},
      {R"({"path":"a","content":["x"]})", "invalid_params", "`content` metin olmalı", "content"},
      {R"({"path":"a","content":"x","encoding":"Base64"})", "invalid_params",
       "`encoding` `utf-8` veya `base64` olmalı", "encoding"},
      {R"({"path":"a","content":"x","create_dirs":"yes"})", "invalid_params",
       "`create_dirs` boolean olmalı", "create_dirs"},
      {R"({"path":"a","content":"x","overwrite":1})", "invalid_params",
       "`overwrite` boolean olmalı", "overwrite"},
      {with_digest(std::string(63, 'a')), "invalid_params", hex, "expected_sha256"},
      {with_digest(std::string(65, 'a')), "invalid_params", hex, "expected_sha256"},
      {with_digest(std::string(63, 'a') + "g"), "invalid_params", hex, "expected_sha256"},
      {R"({"path":"a","content":"x","expected_sha256":12})", "invalid_params",
       "`expected_sha256` metin olmalı", "expected_sha256"},
  };
  expect_reader_errors(parse_write_params, cases);
}

TEST(PatchParams, Values) {
  struct Case {
    std::string params;
    PatchParams expected;
  };
  // PatchParams fields are path, edits and expected_sha256, and each edit is old, new and
  // replace_all. An empty edits list and empty old and new texts are accepted. A null or absent
  // replace_all becomes false, and the key order inside an edit does not matter.
  const Case cases[] = {
      {R"({"path":"a","edits":[]})", {"a", {}, std::nullopt}},
      {R"({"path":"a","edits":[{"old":"x","new":"y"},)"
       R"({"old":"","new":"","replace_all":true},{"new":"n","old":"o","replace_all":null}],)"
       R"("expected_sha256":")" + kUpperDigest + "\"}",
       {"a",
        {{"x", "y", false}, {"", "", true}, {"o", "n", false}},
        kLowerDigest}},
  };
  expect_reader_values(parse_patch_params, cases);
}

TEST(PatchParams, Errors) {
  // Errors inside an edit report the field "edits", while the message names the zero-based entry
  // and key, such as edits[2].x for the third edit. Earlier edits are checked first, and within
  // one edit old is checked before new. A non-object entry or a non-boolean replace_all gets its
  // own message.
  const ParamErrorCase cases[] = {
      {R"({"path":"a","edits":[],"x":1})", "unknown_param", "bilinmeyen parametre: `x`", "x"},
      {R"({"edits":[]})", "missing_param", "`path` gerekli", "path"},
      {R"({"path":"a"})", "missing_param", "`edits` gerekli", "edits"},
      {R"({"path":"a","edits":null})", "missing_param", "`edits` gerekli", "edits"},
      {R"({"path":"a","edits":{"old":"x","new":"y"}})", "invalid_params", "`edits` bir dizi olmalı",
       "edits"},
      {R"({"path":"a","edits":[1]})", "invalid_params", "`edits[0]` bir nesne olmalı", "edits"},
      {R"({"path":"a","edits":[{"old":"a","new":"b"},{"old":"a","new":"b"},)"
       R"({"old":"a","new":"b","x":1}]})",
       "unknown_param", "bilinmeyen parametre: `edits[2].x`", "edits"},
      // Unknown keys of an edit win over its missing keys.
      {R"({"path":"a","edits":[{"zz":1}]})", "unknown_param", "bilinmeyen parametre: `edits[0].zz`",
       "edits"},
      {R"({"path":"a","edits":[{"new":"b"}]})", "missing_param", "`edits[0].old` gerekli", "edits"},
      {R"({"path":"a","edits":[{"old":null,"new":"b"}]})", "missing_param",
       "`edits[0].old` gerekli", "edits"},
      {R"({"path":"a","edits":[{"old":1,"new":"b"}]})", "invalid_params",
       "`edits[0].old` metin olmalı", "edits"},
      {R"({"path":"a","edits":[{"old":"a","new":"b"},{"old":"a"}]})", "missing_param",
       "`edits[1].new` gerekli", "edits"},
      {R"({"path":"a","edits":[{"old":"a","new":false}]})", "invalid_params",
       "`edits[0].new` metin olmalı", "edits"},
      {R"({"path":"a","edits":[{"old":"a","new":"b","replace_all":"true"}]})", "invalid_params",
       "`edits` boolean olmalı", "edits"},
      {R"({"path":"a","edits":[],"expected_sha256":"abc"})", "invalid_params",
       "`expected_sha256` 64 karakterlik hex olmalı", "expected_sha256"},
      // Edits are read before the digest.
      {R"({"path":"a","edits":[2],"expected_sha256":"abc"})", "invalid_params",
       "`edits[0]` bir nesne olmalı", "edits"},
  };
  expect_reader_errors(parse_patch_params, cases);
}

// DeleteParams holds path and recursive; recursive defaults to false and null means false. An
// unknown "force" is reported even though path is missing, and recursive accepts only a JSON
// boolean.
TEST(DeleteParams, ValuesAndErrors) {
  struct Case {
    std::string params;
    DeleteParams expected;
  };
  const Case values[] = {
      {R"({"path":"d"})", {"d", false}},
      {R"({"path":"d","recursive":true})", {"d", true}},
      {R"({"path":"d","recursive":null})", {"d", false}},
  };
  expect_reader_values(parse_delete_params, values);

  const ParamErrorCase errors[] = {
      {R"({"recursive":true,"force":true})", "unknown_param", "bilinmeyen parametre: `force`",
       "force"},
      {R"({"recursive":true})", "missing_param", "`path` gerekli", "path"},
      {R"({"path":"d","recursive":"yes"})", "invalid_params", "`recursive` boolean olmalı",
       "recursive"},
  };
  expect_reader_errors(parse_delete_params, errors);
}

}  // namespace
}  // namespace orvex::runtime
