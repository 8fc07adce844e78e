/*
 * Exercises the small field readers that command parameter readers build on. These are
 * unsigned_integer, check_param_keys, string_list_param, paths_param and the missing_path and
 * unknown_param errors. Errors are compared through expect_param_error against a ParamErrorCase
 * holding the params text, reason, message and field.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "commands/command_support/param_fields.hpp"
#include "params_test_support.hpp"

namespace orvex::runtime {
namespace {

using testing::expect_param_error;
using testing::ParamErrorCase;
using testing::wire;

// Only plain integer literals from 0 to UINT64_MAX are read. 18446744073709551616 is one past the
// top and gives nullopt. "-0", "3.0" and "1e2" also give nullopt although they hold integer
// values. Strings, booleans and null are refused too.
TEST(ParamFields, UnsignedIntegerAcceptsOnlyPlainNonNegativeIntegers) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> expected;
  };
  const Case cases[] = {
      {"5", 5},
      {"0", 0},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"-0", std::nullopt},
      {"-1", std::nullopt},
      {"3.0", std::nullopt},
      {"1e2", std::nullopt},
      {"2.5", std::nullopt},
      {"\"3\"", std::nullopt},
      {"true", std::nullopt},
      {"null", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(unsigned_integer(wire(c.text)), c.expected);
  }
  // A Json built from a signed 7 reads as 7, but a signed 0 gives nullopt, unlike the wire text
  // "0" above.
  EXPECT_EQ(unsigned_integer(protocol::Json(std::int64_t{7})), 7u);
  EXPECT_EQ(unsigned_integer(protocol::Json(std::int64_t{0})), std::nullopt);
}

// A non-object is refused first, with field "params". Otherwise the first unknown key in byte
// order is named: "alpha" before "zeta". Key matching is case-sensitive, so "Path" counts as
// unknown.
TEST(ParamFields, KeyCheckRefusesNonObjectsThenFirstUnknownKeyInByteOrder) {
  const ParamErrorCase cases[] = {
      {"[]", "invalid_params", "params bir JSON nesnesi olmalı", "params"},
      {"null", "invalid_params", "params bir JSON nesnesi olmalı", "params"},
      {"\"path\"", "invalid_params", "params bir JSON nesnesi olmalı", "params"},
      {R"({"path":"a","zeta":1,"alpha":2})", "unknown_param", "bilinmeyen parametre: `alpha`",
       "alpha"},
      {R"({"Path":"a"})", "unknown_param", "bilinmeyen parametre: `Path`", "Path"},
      // Bytewise: "z" (0x7A) sorts before the first byte of "é" (0xC3).
      {R"({"é":1,"z":1})", "unknown_param", "bilinmeyen parametre: `z`", "z"},
  };
  for (const ParamErrorCase& c : cases) {
    SCOPED_TRACE(c.params);
    const protocol::Status status = check_param_keys(wire(c.params), {"path", "recursive"});
    ASSERT_FALSE(status.has_value());
    expect_param_error(status.error(), c);
  }
  // Only key names are checked, not their values, and an empty object passes an empty allowed
  // list.
  EXPECT_TRUE(check_param_keys(wire(R"({"path":null,"recursive":1})"), {"path", "recursive"}));
  EXPECT_TRUE(check_param_keys(wire("{}"), {}));
}

TEST(ParamFields, StringListParamReadsTextsInOrder) {
  struct Case {
    const char* params;
    std::vector<std::string> expected;
  };
  // A missing key, a null and an empty array all read as an empty list; order and empty strings
  // are kept as given.
  const Case cases[] = {
      {"{}", {}},
      {R"({"files":null})", {}},
      {R"({"files":[]})", {}},
      {R"({"files":["b","a",""]})", {"b", "a", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    const auto list = string_list_param(wire(c.params), "files");
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(*list, c.expected);
  }
}

// A non-array gives the list message, while any non-string element, null included, gives the "text
// only" message; the field is the key passed in.
TEST(ParamFields, StringListParamErrorsNameTheKey) {
  const ParamErrorCase cases[] = {
      {R"({"files":"a"})", "invalid_params", "`files` bir metin listesi olmalı", "files"},
      {R"({"files":{"a":"b"}})", "invalid_params", "`files` bir metin listesi olmalı", "files"},
      {R"({"files":["a",1,{}]})", "invalid_params", "`files` yalnızca metin içermeli", "files"},
      {R"({"files":[null]})", "invalid_params", "`files` yalnızca metin içermeli", "files"},
  };
  for (const ParamErrorCase& c : cases) {
    SCOPED_TRACE(c.params);
    const auto list = string_list_param(wire(c.params), "files");
    ASSERT_FALSE(list.has_value());
    expect_param_error(list.error(), c);
  }
}

// paths_param reads from a pointer; a null pointer and a Json null both give an empty list, and
// errors name the field "paths".
TEST(ParamFields, PathsParamUsesThePathsMessages) {
  const protocol::Json value = wire(R"(["a",2])");
  const auto list = paths_param(&value);
  ASSERT_FALSE(list.has_value());
  expect_param_error(list.error(),
                     {"", "invalid_params", "`paths` yalnızca metin içermeli", "paths"});
  const protocol::Json null_value;
  EXPECT_EQ(paths_param(&null_value), std::vector<std::string>{});
  EXPECT_EQ(paths_param(nullptr), std::vector<std::string>{});
}

TEST(ParamFields, MissingPathError) {
  expect_param_error(missing_path(), {"", "missing_param", "`path` gerekli", "path"});
}

// The record is written in the order code, message, retryable, details, with field before reason
// inside details; unknown_param is INVALID_REQUEST and not retryable.
TEST(ParamFields, ErrorDetailsAreWrittenFieldFirst) {
  EXPECT_EQ(protocol::error_record(unknown_param("x")),
            R"({"code":"INVALID_REQUEST","message":"bilinmeyen parametre: `x`",)"
            R"("retryable":false,"details":{"field":"x","reason":"unknown_param"}})");
}

}  // namespace
}  // namespace orvex::runtime
