/*
 * Tests http_perform against two kinds of peer: a raw loopback server that replies with scripted
 * bytes and records each request's text, and a TLS test service whose CA is trusted through
 * SSL_CERT_FILE. The tests check the bytes that go out and how answers come back. Bad headers and
 * URLs fail as Refused before any traffic, while connection, TLS and no-answer problems fail as
 * Transport. Problems with the body come back inside a successful answer, as an error in its body
 * field. Two limits are passed as a second argument: .request covers waiting for the headers and
 * .body covers the body that follows.
 */
#include "platform/http_client.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>

#include "platform/raw_http_server.hpp"
#include "platform/scoped_env.hpp"
#include "temp_folder.hpp"
#include "testing/test_service.hpp"

namespace orvex::client::platform {
namespace {

using namespace std::chrono_literals;
using testing::RawHttpServer;
using testing::RawReply;
using Clock = std::chrono::steady_clock;

// hold defaults to false, so the server closes the connection after writing; pass true to leave
// the peer waiting for more bytes.
RawReply reply(std::string bytes, bool hold = false) { return {std::move(bytes), hold}; }

// Content-Length is taken from the body's size, so the client can tell where the body ends;
// "Connection: close" matches the server closing after each reply.
RawReply ok_json(const std::string& body) {
  return reply("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\nConnection: close\r\n\r\n" + body);
}

// The line is wrapped in CRLF on both sides, so it matches only a whole header line. For example,
// "Content-Length: 70000" does not match "Content-Length: 700000", and it never matches the
// request line, which has no CRLF before it.
bool has_line(const std::string& request, const std::string& line) {
  return request.find("\r\n" + line + "\r\n") != std::string::npos;
}

// Lowercases the whole request, so a header matches in any casing; lower_name must already be
// lowercase. The trailing colon keeps a longer name with the same start from matching.
bool has_header_named(const std::string& request, const std::string& lower_name) {
  std::string lower = request;
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find("\r\n" + lower_name + ":") != std::string::npos;
}

TEST(HttpClient, GetAnswersStatusAndBody) {
  RawHttpServer server([](const std::string&) { return ok_json(R"({"status":"ok"})"); });
  auto answer = http_perform({.method = "GET", .url = server.url() + "/health"});
  ASSERT_TRUE(answer) << answer.error().text;
  EXPECT_EQ(answer->status, 200);
  ASSERT_TRUE(answer->body);
  EXPECT_EQ(*answer->body, R"({"status":"ok"})");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_TRUE(server.requests()[0].starts_with("GET /health HTTP/1.1\r\n"));
}

TEST(HttpClient, PostSendsTheBodyWithItsTypeAndNoExpect) {
  RawHttpServer server([](const std::string&) { return ok_json("{}"); });
  // The check for no Expect header, together with the body at the very end after the blank line,
  // shows that the body went out whole in the same request. The caller's lowercase content-type
  // arrives as written.
  std::string body(70'000, 'x');  // large enough that libcurl would ask for 100-continue
  auto answer = http_perform({.method = "POST",
                              .url = server.url() + "/v1/auth/login",
                              .headers = {{"content-type", "application/json"}},
                              .body = body});
  ASSERT_TRUE(answer) << answer.error().text;
  const auto request = server.requests().at(0);
  EXPECT_TRUE(has_line(request, "content-type: application/json"));
  EXPECT_TRUE(has_line(request, "Content-Length: 70000"));
  EXPECT_FALSE(has_header_named(request, "expect"));
  EXPECT_TRUE(request.ends_with("\r\n\r\n" + body));
}

TEST(HttpClient, BodylessPostSendsNoContentType) {
  RawHttpServer server([](const std::string&) { return ok_json("{}"); });
  // A POST with no body still sends "Content-Length: 0", but no content type is added on its own.
  auto answer = http_perform({.method = "POST", .url = server.url() + "/v1/agent/runs/r1/cancel"});
  ASSERT_TRUE(answer) << answer.error().text;
  const auto request = server.requests().at(0);
  EXPECT_TRUE(request.starts_with("POST /v1/agent/runs/r1/cancel HTTP/1.1\r\n"));
  EXPECT_TRUE(has_line(request, "Content-Length: 0"));
  EXPECT_FALSE(has_header_named(request, "content-type"));
}

TEST(HttpClient, HeaderWithControlCharactersIsRefusedBeforeAnyTraffic) {
  RawHttpServer server([](const std::string&) { return ok_json("{}"); });
  // One case per kind of bad input: CR LF, a lone LF, an embedded NUL (the length 10 keeps the NUL
  // and the "b" after it), DEL, a space or colon in the name, and an empty name.
  const std::vector<HttpHeader> hostile = {
      {"authorization", "Bearer abc\r\nX-Injected: 1"},
      {"authorization", "Bearer abc\n"},
      {"authorization", std::string("Bearer a\0b", 10)},
      {"authorization", "Bearer \x7f"},
      {"x-bad name", "v"},
      {"x-bad:name", "v"},
      {"", "v"},
  };
  for (const auto& header : hostile) {
    auto answer = http_perform({.method = "GET", .url = server.url() + "/health", .headers = {header}});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind, HttpFailure::Refused);
  }
  // An empty record proves that every refusal happened before a connection was made.
  EXPECT_TRUE(server.requests().empty());
  // A tab, a space and bytes above 0x7f are still accepted in a value, so the check refuses
  // control characters, not everything outside printable ASCII.
  EXPECT_TRUE(valid_header_value("Bearer a\tb \xc3\xa7"));
}

TEST(HttpClient, OnlyHttpAndHttpsUrlsAreUsed) {
  // A URL with no scheme and an empty URL are refused just like the other schemes. Refused, not
  // Transport, shows that no connection was tried.
  for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://127.0.0.1/", "127.0.0.1/health", ""}) {
    auto answer = http_perform({.method = "GET", .url = url});
    ASSERT_FALSE(answer) << url;
    EXPECT_EQ(answer.error().kind, HttpFailure::Refused) << url;
  }
}

TEST(HttpClient, RedirectIsAnsweredNotFollowed) {
  // elsewhere is declared first, so it outlives server, whose handler captures it by reference.
  RawHttpServer elsewhere([](const std::string&) { return ok_json("{}"); });
  RawHttpServer server([&](const std::string&) {
    return reply("HTTP/1.1 302 Found\r\nLocation: " + elsewhere.url() + "/steal\r\nContent-Length: 0\r\n\r\n");
  });
  auto answer = http_perform({.method = "GET", .url = server.url() + "/health",
                              .headers = {{"authorization", "Bearer secret"}}});
  ASSERT_TRUE(answer) << answer.error().text;
  EXPECT_EQ(answer->status, 302);
  EXPECT_FALSE(answer->body_read);
  // elsewhere got nothing, so neither the redirect nor the bearer header reached the Location
  // target.
  EXPECT_TRUE(elsewhere.requests().empty());
}

TEST(HttpClient, NoAnswerWithinTheRequestLimitIsATransportFailure) {
  // An empty hold reply reads the request, then sends nothing and keeps the socket open. Only the
  // 200 ms request limit can end the wait, well before the 5 s body limit, so the time is bounded
  // above 200 ms and below 2 s.
  RawHttpServer server([](const std::string&) { return reply("", true); });
  const auto started = Clock::now();
  auto answer = http_perform({.method = "GET", .url = server.url() + "/health"}, {.request = 200ms, .body = 5s});
  const auto took = Clock::now() - started;
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind, HttpFailure::Transport);
  EXPECT_GE(took, 200ms);
  EXPECT_LT(took, 2s);
}

TEST(HttpClient, StalledBodyHitsTheBodyLimitAfterTheHeaders) {
  RawHttpServer server([](const std::string&) {
    // The headers promise 100 bytes but only 10 follow. The status is delivered, and the body wait
    // then stops at the 200 ms body limit instead of the 5 s request limit.
    return reply("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"status\":", true);
  });
  const auto started = Clock::now();
  auto answer = http_perform({.method = "GET", .url = server.url() + "/health"}, {.request = 5s, .body = 200ms});
  const auto took = Clock::now() - started;
  ASSERT_TRUE(answer) << answer.error().text;
  EXPECT_EQ(answer->status, 200);
  ASSERT_FALSE(answer->body);
  EXPECT_NE(answer->body.error().find("did not arrive"), std::string::npos);
  EXPECT_LT(took, 2s);
}

TEST(HttpClient, BodyOfAnErrorStatusIsLeftUnreadUnlessAsked) {
  RawHttpServer server([](const std::string&) {
    // Both calls reach the same handler: a 503 that announces 100 bytes, sends 17, and holds the
    // connection.
    return reply("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 100\r\n\r\nemail_send_failed", true);
  });
  const auto started = Clock::now();
  // Without read_body_for, the error body is not waited on at all, so the call returns quickly
  // even though the body limit is 5 s.
  auto unread = http_perform({.method = "GET", .url = server.url() + "/x"}, {.request = 5s, .body = 5s});
  ASSERT_TRUE(unread);
  EXPECT_EQ(unread->status, 503);
  EXPECT_FALSE(unread->body_read);
  EXPECT_LT(Clock::now() - started, 2s);

  // read_body_for returning true for any status forces the read, which then stalls and ends at the
  // 100 ms body limit.
  auto read = http_perform({.method = "GET", .url = server.url() + "/x", .read_body_for = [](int) { return true; }},
                           {.request = 5s, .body = 100ms});
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->body_read);
  EXPECT_FALSE(read->body);  // stalled after 17 of 100 bytes
}

TEST(HttpClient, SinkTakesTheBodyInPiecesAndCanStopIt) {
  const std::string body(300'000, 'z');
  RawHttpServer server([&](const std::string&) { return ok_json(body); });
  std::string taken;
  // With a sink, the 300000 bytes go to the callback in pieces and the collected body stays empty.
  // A sink that returns false stops the transfer, leaving the answer successful but its body an
  // error.
  auto answer = http_perform({.method = "GET", .url = server.url() + "/file", .sink = [&](std::string_view piece) {
                                taken.append(piece);
                                return true;
                              }});
  ASSERT_TRUE(answer && answer->body);
  EXPECT_TRUE(answer->body->empty());
  EXPECT_EQ(taken, body);

  auto stopped = http_perform({.method = "GET", .url = server.url() + "/file",
                               .sink = [](std::string_view) { return false; }});
  ASSERT_TRUE(stopped);
  EXPECT_FALSE(stopped->body);
}

TEST(HttpClient, CollectedBodyIsBounded) {
  RawHttpServer server([](const std::string&) { return ok_json(std::string(10'000, 'a')); });
  // 10000 bytes against a 4096-byte cap leaves the body as an error that names the cap.
  auto answer = http_perform({.method = "GET", .url = server.url() + "/big", .max_body_bytes = 4096});
  ASSERT_TRUE(answer);
  ASSERT_FALSE(answer->body);
  EXPECT_NE(answer->body.error().find("4096"), std::string::npos);
}

TEST(HttpClient, ConnectionRefusedIsATransportFailure) {
  std::uint16_t port;
  { RawHttpServer closed([](const std::string&) { return reply(""); }); port = closed.port(); }
  // The server was created and destroyed inside the block above, so nothing listens on its port
  // any more.
  auto answer = http_perform({.method = "GET", .url = "http://127.0.0.1:" + std::to_string(port) + "/health"});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind, HttpFailure::Transport);
}

// The stand-in over TLS with a CA of its own, trusted through SSL_CERT_FILE.
class HttpClientTls : public ::testing::Test {
 protected:
  // Starts from the service's fast options and switches TLS on. host picks the address it listens
  // on.
  static service::ServiceOptions tls_options(const std::string& host = "127.0.0.1") {
    auto options = service::TestService::fast_options();
    options.tls = true;
    options.host = host;
    return options;
  }
  // Writes the service's CA certificate into the fixture's temp folder and returns the path, ready
  // to put in SSL_CERT_FILE.
  std::string write_ca(const service::TestService& service, const std::string& name) {
    const auto path = folder_.file(name);
    testing::write_file(path, service.ca_certificate_pem());
    return path;
  }
  testing::TempFolder folder_;
};

TEST_F(HttpClientTls, VerifiesThePeerAgainstTheTrustFile) {
  service::TestService service(tls_options());
  ASSERT_TRUE(service.start());
  testing::ScopedEnv trust("SSL_CERT_FILE", write_ca(service, "ca.pem").c_str());
  auto answer = http_perform({.method = "GET", .url = service.base_url() + "/health"});
  ASSERT_TRUE(answer) << answer.error().text;
  EXPECT_EQ(answer->status, 200);
}

TEST_F(HttpClientTls, AnotherCaIsRefused) {
  service::TestService service(tls_options());
  service::TestService other(tls_options());
  ASSERT_TRUE(service.start() && other.start());
  // Trusting only the other service's CA fails the handshake. service records no request, so
  // nothing was sent before verification.
  testing::ScopedEnv trust("SSL_CERT_FILE", write_ca(other, "other-ca.pem").c_str());
  auto answer = http_perform({.method = "GET", .url = service.base_url() + "/health"});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind, HttpFailure::Transport);
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(HttpClientTls, WrongHostNameIsRefused) {
  service::TestService service(tls_options("0.0.0.0"));
  ASSERT_TRUE(service.start());
  testing::ScopedEnv trust("SSL_CERT_FILE", write_ca(service, "ca.pem").c_str());
  // The certificate names localhost, 127.0.0.1 and ::1, not 127.0.0.2.
  auto answer = http_perform({.method = "GET", .url = "https://127.0.0.2:" + std::to_string(service.port()) + "/health"});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind, HttpFailure::Transport);
  EXPECT_TRUE(service.requests().empty());
}

}  // namespace
}  // namespace orvex::client::platform
