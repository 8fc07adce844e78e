// Socket-free parts: routing, bearer parsing, the auth frame's form, the
// secrets, the reply faults and the command line.
#include <gtest/gtest.h>

#include "api/routes.hpp"
#include "api/service_api.hpp"
#include "cli/command_line.hpp"
#include "faults/fault_plan.hpp"
#include "state/secrets.hpp"
#include "ws/auth_frame.hpp"

namespace orvex::service {
namespace {

using Json = nlohmann::json;

// The cases show that the literal "ws" segment wins over the client-id pattern, that ids are
// returned still percent-encoded ("r%20x"), and that an empty id, a doubled slash or an empty path
// match nothing.
TEST(RoutesTest, MatchesPatternsAndPrefersLiterals) {
  struct Case {
    const char* method;
    const char* path;
    std::optional<Endpoint> endpoint;
    std::string id;
  };
  const std::vector<Case> cases{
      {"GET", "/v1/clients/ws", Endpoint::kClientSocket, ""},
      {"GET", "/v1/clients/cli_1", Endpoint::kGetClient, "cli_1"},
      {"POST", "/v1/agent/runs/r%20x/cancel", Endpoint::kCancelRun, "r%20x"},
      {"POST", "/v1/workspaces/w/conversation/clear", Endpoint::kClearConversation, "w"},
      {"GET", "/v1/clients/", std::nullopt, ""},
      {"GET", "//health", std::nullopt, ""},
      {"GET", "", std::nullopt, ""},
  };
  for (const Case& test : cases) {
    RouteResult result = match_route(test.method, test.path);
    auto* match = std::get_if<RouteMatch>(&result);
    ASSERT_EQ(match != nullptr, test.endpoint.has_value()) << test.path;
    if (match) {
      EXPECT_EQ(match->route->endpoint, *test.endpoint);
      EXPECT_EQ(match->id, test.id);
    }
  }
  // A path that matches only under another method is refused, naming the allowed method ("GET")
  // rather than giving no match.
  RouteResult put = match_route("PUT", "/v1/clients/x");
  auto refused = std::get_if<MethodNotAllowed>(&put);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->allowed, "GET");
}

TEST(BearerTest, ParsesTheScheme) {
  // The scheme is matched case-insensitively and may be followed by several spaces, but exactly
  // one non-empty token must follow it; other header names, even ones containing "Authorization",
  // are ignored.
  auto token = [](std::string value) { return bearer_token(HeaderList{{"authorization", std::move(value)}}); };
  EXPECT_EQ(token("Bearer abc"), "abc");
  EXPECT_EQ(token("BEARER   abc"), "abc");
  EXPECT_FALSE(token("Bearer"));
  EXPECT_FALSE(token("Bearer "));
  EXPECT_FALSE(token("Bearer a b"));
  EXPECT_FALSE(token("Bearerabc"));
  EXPECT_FALSE(token("Token abc"));
  EXPECT_FALSE(bearer_token(HeaderList{{"X-Authorization", "Bearer abc"}}));
}

TEST(AuthFrameTest, AcceptsOnlyTheCanonicalForm) {
  auto parsed = parse_auth_frame(R"({"client_credential":"s\"x","client_id":"c\u0001ü","type":"auth","v":1})");
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->client_id, "c\x01\xc3\xbc");
  EXPECT_EQ(parsed->client_credential, "s\"x");
  for (const char* text : {R"({"client_credential":"s","client_id":"c","type":"auth","v":1} )",
                           R"({"client_credential":"s","client_id":"c","type":"auth","v":true})",
                           R"({"client_credential":"\u0073","client_id":"c","type":"auth","v":1})",
                           R"({"client_credential":"s","client_id":"c","type":"auth","v":01})",
                           R"({"client_credential":"s","client_id":5,"type":"auth","v":1})",
                           R"({"client_credential":"s","client_id":"c","type":"auth","v":1,"x":{}})"}) {
    EXPECT_FALSE(parse_auth_frame(text)) << text;
  }
}

TEST(SecretsTest, CodesTokensAndPasswords) {
  // Each of 200 draws must be exactly six characters, all decimal digits.
  for (int i = 0; i < 200; ++i) {
    std::string code = random_six_digits();
    ASSERT_EQ(code.size(), 6u);
    ASSERT_EQ(code.find_first_not_of("0123456789"), std::string::npos);
  }
  EXPECT_NE(random_hex(32), random_hex(32));
  PasswordCost cheap{1024, 1, 1};
  PasswordHash hash = hash_password("pw", cheap);
  EXPECT_TRUE(verify_password("pw", hash));
  EXPECT_FALSE(verify_password("pW", hash));
  EXPECT_FALSE(verify_password("", hash));
  // Each hash gets a fresh salt, and a salt that is not hex ("zz") makes verification fail instead
  // of matching.
  EXPECT_NE(hash_password("pw", cheap).salt_hex, hash.salt_hex);
  EXPECT_FALSE(verify_password("pw", PasswordHash{"zz", hash.hash_hex, cheap}));
}

TEST(ReplyFaultTest, ChangesTheBody) {
  HttpReply reply;
  reply.body = R"({"a":1,"b":"x"})";
  HttpReply missing = reply;
  // missing_key drops the named member, and duplicate_key writes a second copy of it right after
  // the first.
  apply_reply_fault(Fault::missing_key("a"), missing);
  EXPECT_EQ(missing.body, R"({"b":"x"})");
  HttpReply duplicate = reply;
  apply_reply_fault(Fault::duplicate_key("b"), duplicate);
  EXPECT_EQ(duplicate.body, R"({"a":1,"b":"x","b":"x"})");
  HttpReply empty;
  empty.body = "{}";
  // On an object without the key, duplicate_key with a value inserts the key once with that value.
  apply_reply_fault(Fault::duplicate_key("k", 1), empty);
  EXPECT_EQ(empty.body, R"({"k":1})");
  HttpReply invalid = reply;
  apply_reply_fault(Fault::invalid_json(), invalid);
  EXPECT_TRUE(Json::parse(invalid.body, nullptr, false).is_discarded());
}

TEST(CommandLineTest, ReadsEveryOption) {
  // The bracketed IPv6 host loses its brackets, and --tls takes the CA output path while also
  // turning TLS on.
  auto line = parse_command_line({"--listen", "[::1]:8080", "--tls", "/tmp/ca.pem", "--scenarios", "/s", "--state",
                                  "/st.json", "--updates", "/u", "--seed-user", "a@b.c:p:q"});
  ASSERT_TRUE(line) << line.error();
  EXPECT_EQ(line->options.host, "::1");
  EXPECT_EQ(line->options.port, 8080);
  EXPECT_TRUE(line->options.tls);
  EXPECT_EQ(line->ca_out, "/tmp/ca.pem");
  EXPECT_EQ(line->scenarios, "/s");
  EXPECT_EQ(line->options.state_file, "/st.json");
  EXPECT_EQ(line->options.updates_dir, "/u");
  ASSERT_EQ(line->options.seed_users.size(), 1u);
  EXPECT_EQ(line->options.seed_users[0].second, "p:q");
  EXPECT_EQ(parse_command_line({}).value().options.host, "127.0.0.1");
  // Rejected: an option with no value, an empty host, an empty port, a non-numeric port and an
  // unclosed bracket.
  for (std::vector<std::string> bad : {std::vector<std::string>{"--state"}, {"--listen"}, {"--listen", ":80"},
                                       {"--listen", "h:"}, {"--listen", "h:8x"}, {"--listen", "[::1:80"}}) {
    EXPECT_FALSE(parse_command_line(bad));
  }
}

}  // namespace
}  // namespace orvex::service
