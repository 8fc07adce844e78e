/*
 * Tests the three ways a parsed JSON line becomes a protocol message. validate_request and
 * validate_cancel return either the typed message or a refusal, and read_envelope pulls loose
 * string fields out of any object. Each input is parsed with line() from the test helper header.
 * The refusal tables follow the validators' step order, and several cases break two steps at once,
 * so only the earlier step's reason may appear. Every refusal is checked for the same error code,
 * for retryable being false, and for a details object that holds only the reason.
 */
#include "protocol/validation.hpp"

#include <gtest/gtest.h>

#include "json_line.hpp"

#include <optional>
#include <string>
#include <vector>

namespace orvex::protocol {
namespace {


struct RefusalCase {
  std::string text;
  std::string reason;
  std::string message;
};

// details is compared as a whole Json, so an extra key fails the check just as a wrong reason
// does.
void expect_refusal(const RuntimeError& error, const RefusalCase& expected) {
  EXPECT_EQ(error.code, ErrorCode::InvalidRequest);
  EXPECT_FALSE(error.retryable);
  EXPECT_EQ(error.message, expected.message);
  EXPECT_EQ(error.details, (Json{{"reason", expected.reason}}));
}

// ---- validate_request -------------------------------------------------------

TEST(ValidateRequestTest, ValidRequestIsReturnedUnchanged) {
  // timeout_ms 1 is the smallest value step 6 accepts, and it comes back wrapped in an optional.
  auto valid = validate_request(line(
      R"({"v":"0.1","kind":"request","command_id":"c1","request_id":"r1","type":"file.read",)"
      R"("timeout_ms":1,"params":{"path":"a"}})"));
  ASSERT_TRUE(valid.has_value()) << valid.error().message;
  EXPECT_EQ(valid->v, "0.1");
  EXPECT_EQ(valid->kind, "request");
  EXPECT_EQ(valid->command_id, "c1");
  EXPECT_EQ(valid->request_id, "r1");
  EXPECT_EQ(valid->type, "file.read");
  EXPECT_EQ(valid->timeout_ms, std::optional<std::uint64_t>(1));
  EXPECT_EQ(valid->params, (Json{{"path", "a"}}));
}

TEST(ValidateRequestTest, AcceptedEdgeCases) {
  // Whitespace-only ids pass because step 4 tests emptiness without trimming. An explicit null
  // timeout counts like an absent one, the type is not checked against known names, and a missing
  // params still yields an object.
  const std::vector<std::string> cases = {
      R"({"v":"0.1","kind":"request","command_id":"c","request_id":"r","type":"t"})",
      R"({"v":"0.1","kind":"request","command_id":" ","request_id":"\t","type":" "})",
      R"({"v":"0.1","kind":"request","command_id":"c","request_id":"r","type":"t","timeout_ms":null})",
      R"({"v":"0.1","kind":"request","command_id":"c","request_id":"r","type":"no.such.type"})",
      R"({"v":"0.1","kind":"request","command_id":"c","request_id":"r","type":"t","params":{}})",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    auto valid = validate_request(line(text));
    ASSERT_TRUE(valid.has_value()) << valid.error().message;
    // This holds for the first case too, which has no params at all.
    EXPECT_TRUE(valid->params.is_object());
  }
}

TEST(ValidateRequestTest, RefusalsInStepOrder) {
  // Valid ids and type are shared by many cases, so each of those differs from a good request only
  // in v, kind, params, timeout_ms or an extra field.
  const std::string ids = R"("command_id":"c","request_id":"r","type":"t")";
  // Some cases break two steps. "0.2" with an unknown field reports schema, and "1.0" with kind
  // "Request" reports the version. Kind "" with an empty command_id reports the kind, an empty
  // type with array params reports empty_field, and null params with timeout 0 reports params.
  const std::vector<RefusalCase> cases = {
      // Step 1: the reader's error, even when later steps would fail too.
      {R"({"v":"0.2","kind":"request",)" + ids + R"(,"extra":1})", "schema",
       "geçersiz request: unknown field `extra`, expected one of `v`, `kind`, `command_id`, "
       "`request_id`, `type`, `timeout_ms`, `params`"},
      {R"({"v":"0.1","kind":"request","command_id":"c","request_id":"r"})", "schema",
       "geçersiz request: missing field `type`"},
      {R"({"v":0.1,"kind":"request",)" + ids + "}", "schema",
       "geçersiz request: invalid type: floating point `0.1`, expected a string"},
      {R"({"v":"0.1","kind":"request",)" + ids + R"(,"timeout_ms":-1})", "schema",
       "geçersiz request: invalid value: integer `-1`, expected u64"},
      // Step 2: exact version, nothing trimmed.
      {R"({"v":"0.10","kind":"request",)" + ids + "}", "unsupported_protocol_version",
       "desteklenmeyen protokol sürümü: 0.10"},
      {R"({"v":" 0.1","kind":"request",)" + ids + "}", "unsupported_protocol_version",
       "desteklenmeyen protokol sürümü:  0.1"},
      {R"({"v":"","kind":"request",)" + ids + "}", "unsupported_protocol_version",
       "desteklenmeyen protokol sürümü: "},
      {R"({"v":"1.0","kind":"Request",)" + ids + "}", "unsupported_protocol_version",
       "desteklenmeyen protokol sürümü: 1.0"},
      // Step 3: exact, case-sensitive kind.
      {R"({"v":"0.1","kind":"Request",)" + ids + "}", "invalid_kind",
       "beklenen kind `request`, gelen `Request`"},
      {R"({"v":"0.1","kind":"cancel",)" + ids + "}", "invalid_kind",
       "beklenen kind `request`, gelen `cancel`"},
      {R"({"v":"0.1","kind":"","command_id":"","request_id":"r","type":"t"})", "invalid_kind",
       "beklenen kind `request`, gelen ``"},
      // Step 4: non-empty ids and type.
      {R"({"v":"0.1","kind":"request","command_id":"","request_id":"r","type":"t"})",
       "empty_field", "command_id, request_id ve type boş olamaz"},
      {R"({"v":"0.1","kind":"request","command_id":"c","request_id":"","type":"t"})",
       "empty_field", "command_id, request_id ve type boş olamaz"},
      {R"({"v":"0.1","kind":"request","command_id":"c","request_id":"r","type":"","params":[]})",
       "empty_field", "command_id, request_id ve type boş olamaz"},
      // Step 5: params must be an object.
      {R"({"v":"0.1","kind":"request",)" + ids + R"(,"params":[]})", "invalid_params",
       "params bir JSON nesnesi olmalı"},
      {R"({"v":"0.1","kind":"request",)" + ids + R"(,"params":"x"})", "invalid_params",
       "params bir JSON nesnesi olmalı"},
      {R"({"v":"0.1","kind":"request",)" + ids + R"(,"params":null,"timeout_ms":0})",
       "invalid_params", "params bir JSON nesnesi olmalı"},
      {R"({"v":"0.1","kind":"request",)" + ids + R"(,"params":5})", "invalid_params",
       "params bir JSON nesnesi olmalı"},
      // Step 6: a positive timeout.
      {R"({"v":"0.1","kind":"request",)" + ids + R"(,"timeout_ms":0})", "invalid_timeout",
       "timeout_ms sıfırdan büyük olmalı"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.text);
    auto valid = validate_request(line(c.text));
    // ASSERT ends the whole test on an accepted case, so error() is never read from a success
    // value.
    ASSERT_FALSE(valid.has_value());
    expect_refusal(valid.error(), c);
  }
}

// ---- validate_cancel --------------------------------------------------------

TEST(ValidateCancelTest, AcceptsACancelWithOrWithoutReason) {
  // A null reason equals an absent one, but an empty string is kept as an empty reason. command_id
  // " " passes because it is not empty.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {R"({"v":"0.1","kind":"cancel","command_id":"c"})", std::nullopt},
      {R"({"v":"0.1","kind":"cancel","command_id":"c","reason":null})", std::nullopt},
      {R"({"v":"0.1","kind":"cancel","command_id":"c","reason":""})", ""},
      {R"({"v":"0.1","kind":"cancel","command_id":" ","reason":"vazgeçildi"})", "vazgeçildi"},
  };
  for (const auto& [text, reason] : cases) {
    SCOPED_TRACE(text);
    auto valid = validate_cancel(line(text));
    ASSERT_TRUE(valid.has_value()) << valid.error().message;
    EXPECT_EQ(valid->kind, "cancel");
    EXPECT_EQ(valid->reason, reason);
  }
}

TEST(ValidateCancelTest, RefusalsInStepOrder) {
  // Schema comes first even with an unsupported version, and the version comes before the kind and
  // id check. A wrong kind or an empty command_id share one reason. Unlike requests, kind
  // "request" here gets invalid_cancel, and the kind test is case-sensitive.
  const std::vector<RefusalCase> cases = {
      {R"({"v":"0.1","kind":"cancel","command_id":"c","why":"x"})", "schema",
       "geçersiz cancel: unknown field `why`, expected one of `v`, `kind`, `command_id`, "
       "`reason`"},
      {R"({"v":"0.2","kind":"cancel","command_id":"c","why":"x"})", "schema",
       "geçersiz cancel: unknown field `why`, expected one of `v`, `kind`, `command_id`, "
       "`reason`"},
      {R"({"v":"0.1","kind":"cancel","command_id":"c","reason":5})", "schema",
       "geçersiz cancel: invalid type: integer `5`, expected a string"},
      {R"({"v":"0.1","kind":"cancel"})", "schema", "geçersiz cancel: missing field `command_id`"},
      {R"({"v":"0.2","kind":"cancel","command_id":"c"})", "unsupported_protocol_version",
       "desteklenmeyen protokol sürümü: 0.2"},
      {R"({"v":"0.2","kind":"request","command_id":""})", "unsupported_protocol_version",
       "desteklenmeyen protokol sürümü: 0.2"},
      {R"({"v":"0.1","kind":"cancel","command_id":""})", "invalid_cancel",
       "cancel için kind `cancel` ve boş olmayan command_id gerekir"},
      {R"({"v":"0.1","kind":"Cancel","command_id":"c"})", "invalid_cancel",
       "cancel için kind `cancel` ve boş olmayan command_id gerekir"},
      {R"({"v":"0.1","kind":"request","command_id":"c"})", "invalid_cancel",
       "cancel için kind `cancel` ve boş olmayan command_id gerekir"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.text);
    auto valid = validate_cancel(line(c.text));
    ASSERT_FALSE(valid.has_value());
    expect_refusal(valid.error(), c);
  }
}

// ---- read_envelope ----------------------------------------------------------

struct EnvelopeCase {
  // Each field is nullopt when read_envelope should not take it.
  std::string text;
  std::optional<std::string> kind;
  std::optional<std::string> command_id;
  std::optional<std::string> request_id;
  std::optional<std::string> type;
};

TEST(ReadEnvelopeTest, TakesStringFieldsOnly) {
  // A field is taken only when its value is a JSON string, and it is not trimmed. Any other type,
  // a differently cased key or a missing key gives nullopt. Other members are ignored, and even {}
  // yields an envelope.
  const std::vector<EnvelopeCase> cases = {
      {R"({"kind":5,"command_id":"c"})", std::nullopt, "c", std::nullopt, std::nullopt},
      {R"({"kind":"request","command_id":"c","request_id":"r","type":"t","v":"0.1"})", "request",
       "c", "r", "t"},
      {R"({"kind":"","command_id":"","request_id":"","type":""})", "", "", "", ""},
      {R"({"kind":null,"command_id":{},"request_id":["r"],"type":true})", std::nullopt,
       std::nullopt, std::nullopt, std::nullopt},
      {R"({"Kind":"cancel","command_id":" c "})", std::nullopt, " c ", std::nullopt, std::nullopt},
      {R"({"kind":"cancel","command_id":"c","unknown":1,"params":[]})", "cancel", "c",
       std::nullopt, std::nullopt},
      {"{}", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const EnvelopeCase& c : cases) {
    SCOPED_TRACE(c.text);
    const Json value = line(c.text);
    const auto envelope = read_envelope(value);
    ASSERT_TRUE(envelope.has_value());
    EXPECT_EQ(envelope->kind, c.kind);
    EXPECT_EQ(envelope->command_id, c.command_id);
    EXPECT_EQ(envelope->request_id, c.request_id);
    EXPECT_EQ(envelope->type, c.type);
    // The value must still equal a fresh parse of the same text after read_envelope has read it.
    EXPECT_EQ(value, line(c.text));
  }
}

TEST(ReadEnvelopeTest, NothingForANonObject) {
  // Only a JSON object gives an envelope; an array holding "kind" and "request" as elements is not
  // read as key and value.
  for (const std::string text : {"[]", R"(["kind","request"])", R"("request")", "null", "5"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(read_envelope(line(text)).has_value());
  }
}

}  // namespace
}  // namespace orvex::protocol
