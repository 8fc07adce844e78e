#include "cloud/reply_record.hpp"

#include <gtest/gtest.h>

#include <string>

namespace orvex::client::cloud {
namespace {

struct Sample {
  std::string name;
  std::optional<std::string> env;
  bool flag = false;
  std::int64_t count = 0;
};

std::expected<Sample, std::string> read_sample(std::string_view body) {
  return decode_reply(body, [](ReplyFields& fields) {
    Sample sample;
    sample.name = fields.text("name");
    sample.env = fields.optional_text("env");
    sample.flag = fields.flag("flag");
    sample.count = fields.integer("count");
    return sample;
  });
}

TEST(ReplyRecord, ReadsRequiredAndOptionalKeysAndSkipsOthers) {
  auto sample = read_sample(" \n{\"name\":\"a\",\"flag\":true,\"count\":-9223372036854775808,\"extra\":[1,{}],\"env\":null}\r\n");
  ASSERT_TRUE(sample) << sample.error();
  EXPECT_EQ(sample->name, "a");
  EXPECT_FALSE(sample->env);
  EXPECT_TRUE(sample->flag);
  EXPECT_EQ(sample->count, INT64_MIN);
}

TEST(ReplyRecord, RefusesWhatTheRulesRefuse) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"flag":true,"count":1})", "missing field `name`"},
      {R"({"name":"a","name":"b","flag":true,"count":1})", "duplicate field `name`"},
      {R"({"name":"a","flag":true,"count":1,"x":{"k":1,"k":2}})", "duplicate field `k`"},
      {R"({"name":1,"flag":true,"count":1})", "invalid type for `name`"},
      {R"({"name":"a","env":5,"flag":true,"count":1})", "invalid type for `env`"},
      {R"({"name":"a","flag":"true","count":1})", "invalid type for `flag`"},
      {R"({"name":"a","flag":true,"count":1.0})", "invalid type for `count`"},
      {R"({"name":"a","flag":true,"count":1e3})", "invalid type for `count`"},
      {R"({"name":"a","flag":true,"count":9223372036854775808})", "out of range"},
      {R"({"name":"a","flag":true,"count":99999999999999999999999})", "invalid type for `count`"},
      {R"({"name":"a","flag":true,"count":1} x)", "invalid JSON"},
      {R"([{"name":"a"}])", "expected a JSON object"},
      {"", "invalid JSON"},
      {"\xEF\xBB\xBF{}", "invalid JSON"},
      {"{\"name\":\"\xff\",\"flag\":true,\"count\":1}", "invalid JSON"},
      {std::string(100'000, '[') + std::string(100'000, ']'), "invalid JSON"},
  };
  for (const auto& [body, expected] : cases) {
    auto sample = read_sample(body);
    ASSERT_FALSE(sample) << body.substr(0, 80);
    EXPECT_NE(sample.error().find(expected), std::string::npos) << body.substr(0, 80) << " -> " << sample.error();
  }
}

}  // namespace
}  // namespace orvex::client::cloud
