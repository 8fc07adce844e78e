#include "session/redact.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvex::runtime {
namespace {

struct TextCase {
  std::string input;
  std::string expected;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << '"' << c.input << '"'; }

class RedactTextTest : public testing::TestWithParam<TextCase> {};

TEST_P(RedactTextTest, ReplacesCredentials) {
  EXPECT_EQ(redact_text(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    AuthorizationSchemes, RedactTextTest,
    testing::Values(
        // The scheme pass leaves "Authorization: <redacted>", the key word pass
        // then takes the key word, the colon and that value as one span.
        TextCase{"Authorization: Bearer abc.DEF-123", "<redacted>"},
        TextCase{"a basic test", "a <redacted>"},
        TextCase{"rebasic x", "rebasic x"},
        TextCase{"BEARER tok+/=~_-.en!rest", "<redacted>!rest"},
        TextCase{"x_bearer abc", "x_bearer abc"},
        TextCase{"(basic dXNlcjpwYXNz)", "(<redacted>)"},
        TextCase{"bearer\tabc", "bearer\tabc"},
        TextCase{"basic", "basic"}));

INSTANTIATE_TEST_SUITE_P(
    KeyWords, RedactTextTest,
    testing::Values(
        TextCase{"password=hunter2 and more", "<redacted> and more"},
        TextCase{"my_secret=x", "my_secret=x"},
        TextCase{"x-token: y", "x-token: y"},
        TextCase{"tokens: y", "tokens: y"},
        TextCase{"token:  \t\r\n", "token:  \t\r\n"},
        TextCase{"API_KEY \t=\n value rest", "<redacted> rest"},
        TextCase{"access_token=abc&x=1 next", "<redacted> next"},
        TextCase{"client-secret: s3cr3t", "<redacted>"},
        TextCase{"Refresh-Token=r", "<redacted>"},
        TextCase{"passwd:x;secret=y", "<redacted>"},
        TextCase{"(token=abc) tail", "(<redacted> tail"},
        TextCase{"ı token=şifre son", "ı <redacted> son"},
        TextCase{"token", "token"}));

INSTANTIATE_TEST_SUITE_P(
    TokenPrefixes, RedactTextTest,
    testing::Values(
        TextCase{"key sk-abc456789 end", "key sk-abc456789 end"},
        TextCase{"key sk-abc4567890 end", "key <redacted> end"},
        TextCase{"SK-ABCDEFGHIJKLMNOP-rest", "<redacted>-rest"},
        TextCase{"sk-abcd-efghijklmnopqrst", "sk-abcd-efghijklmnopqrst"},
        TextCase{"xsk-abcdefghijkl", "xsk-abcdefghijkl"},
        TextCase{"_sk-abcdefghijkl", "_sk-abcdefghijkl"},
        TextCase{"-sk-abcdefghijkl", "-<redacted>"},
        TextCase{"ghp_abcdefghij012345678", "ghp_abcdefghij012345678"},
        TextCase{"ghp_abcdefghij0123456789", "<redacted>"},
        TextCase{"GHP_ABCDEFGHIJ0123456789.", "<redacted>."},
        TextCase{"şsk-abcdefghijkl", "ş<redacted>"}));

INSTANTIATE_TEST_SUITE_P(
    UrlUserInformation, RedactTextTest,
    testing::Values(
        TextCase{"git clone https://user:secret@host/r", "git clone https://<redacted>@host/r"},
        TextCase{"HTTPS://u:p@host", "HTTPS://<redacted>@host"},
        TextCase{"https://user:p@ss@host/r?q=1", "https://<redacted>@host/r?q=1"},
        // The key word "token" would otherwise swallow the host and the path.
        TextCase{"https://token:abc@host/r", "https://<redacted>@host/r"},
        TextCase{"a http://a:b@h1/x b git+ssh://c:d@h2", "a http://<redacted>@h1/x b git+ssh://<redacted>@h2"},
        TextCase{"ssh://git@host/r", "ssh://git@host/r"},
        TextCase{"https://host/p?u=a:b@c", "https://host/p?u=a:b@c"},
        TextCase{"https://host:8080/r", "https://host:8080/r"}));

INSTANTIATE_TEST_SUITE_P(
    PlainText, RedactTextTest,
    testing::Values(TextCase{"kullanıcı iptal etti", "kullanıcı iptal etti"},
                    TextCase{"", ""},
                    TextCase{"ls -la src/ && echo ok", "ls -la src/ && echo ok"}));

TEST(RedactTokenPrefixes, RedactsOnlyTheGivenPrefixFromTheMinimumBody) {
  EXPECT_EQ(redact_token_prefixes("pk_1234 pk_12345", "PK_", 5), "pk_1234 <redacted>");
  EXPECT_EQ(redact_token_prefixes("sk-abcdefghijkl", "ghp_", 1), "sk-abcdefghijkl");
  EXPECT_EQ(redact_token_prefixes("sk-sk-abcdefghij", "sk-", 10), "sk-<redacted>");
}

TEST(IsSensitiveKey, ClassifiesNames) {
  const std::vector<std::string> sensitive = {
      "old", "new", "auth", "edits", "token", "passwd", "secret", "apikey", "content", "api_key",
      "password", "credentials", "private_key", "access_token", "refresh_token", "authorization",
      "client_secret", "Password", "db_secret_file", "upload_token", "ssh_key", "CONTENT",
      "Client_Secret", "mypassword", "_key", "GITHUB_TOKEN"};
  const std::vector<std::string> kept = {"key", "tokens", "process_id", "max_bytes", "token_count",
                                         "keys", "monkey", "news", "path", "authors", ""};
  for (const auto& name : sensitive) EXPECT_TRUE(is_sensitive_key(name)) << name;
  for (const auto& name : kept) EXPECT_FALSE(is_sensitive_key(name)) << name;
}

TEST(ParamKeys, ListsObjectKeysInBytewiseOrder) {
  EXPECT_EQ(param_keys(protocol::Json::parse(R"({"path":"src/a.txt","content":"...","B":1})")),
            (std::vector<std::string>{"B", "content", "path"}));
  EXPECT_TRUE(param_keys(protocol::Json::parse(R"(["a","b"])")).empty());
  EXPECT_TRUE(param_keys(protocol::Json("text")).empty());
  EXPECT_TRUE(param_keys(protocol::Json()).empty());
}

struct SummaryCase {
  std::string name;
  std::string params;
  std::string expected;
};

void PrintTo(const SummaryCase& c, std::ostream* os) { *os << c.name; }

class ParamSummaryTest : public testing::TestWithParam<SummaryCase> {};

TEST_P(ParamSummaryTest, RedactsValues) {
  EXPECT_EQ(param_summary(protocol::Json::parse(GetParam().params)), protocol::Json::parse(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParamSummaryTest,
    testing::Values(
        SummaryCase{"ArrayParams", R"(["a"])", "{}"},
        SummaryCase{"StringParams", R"("x")", "{}"},
        SummaryCase{"NullParams", "null", "{}"},
        SummaryCase{"Content", R"({"path":"src/a.txt","content":"..."})",
                    R"({"content":"<redacted>","path":"src/a.txt"})"},
        SummaryCase{"EnvObject", R"({"ENV":{"A":1,"B":"x"}})",
                    R"({"ENV":{"A":"<redacted>","B":"<redacted>"}})"},
        SummaryCase{"EnvString", R"({"env":"x"})", R"({"env":"<redacted>"})"},
        SummaryCase{"EnvArray", R"({"Env":[1,2]})", R"({"Env":"<redacted>"})"},
        SummaryCase{"SensitiveKeys",
                    R"({"Password":1,"db_secret_file":"f","upload_token":null,"ssh_key":true,"old":"o"})",
                    R"({"Password":"<redacted>","db_secret_file":"<redacted>",
                        "upload_token":"<redacted>","ssh_key":"<redacted>","old":"<redacted>"})"},
        SummaryCase{"KeptKeys", R"({"key":"k","tokens":3,"process_id":7,"max_bytes":1.5})",
                    R"({"key":"k","tokens":3,"process_id":7,"max_bytes":1.5})"},
        SummaryCase{"Scalars", R"({"a":null,"b":false,"c":-3,"d":2.5})",
                    R"({"a":null,"b":false,"c":-3,"d":2.5})"},
        SummaryCase{"StringRedacted", R"({"command":"curl -H 'Authorization: Bearer abc' x"})",
                    R"({"command":"curl -H '<redacted> x"})"},
        SummaryCase{"Array", R"({"args":["a",1,["b"],{"c":2},null,"password=x"]})",
                    R"({"args":["a",1,"<redacted>","<redacted>",null,"<redacted>"]})"},
        SummaryCase{"NestedObject", R"({"options":{"recursive":true,"depth":{"x":1}}})",
                    R"({"options":"<redacted>"})"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace orvex::runtime
