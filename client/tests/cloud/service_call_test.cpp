/*
 * Tests the client's calls to the cloud service against the in-process test service, one injected
 * fault at a time. Pure helpers come first: joining a base URL with a path, and writing a status
 * with its reason phrase. The fixture starts a fresh service for each test with half-second
 * request and body limits. The tests then check the health check's error kinds and texts, its time
 * limits, refusals that send nothing, the exact bytes of a request, descriptor use under a burst
 * of calls, and TLS with the service's own CA.
 */
#include "cloud/service_call.hpp"

#include <gtest/gtest.h>

#include "cloud/health_check.hpp"
#include "cloud/service_url.hpp"
#include "cloud/status_text.hpp"
#include "platform/raw_http_server.hpp"
#include "platform/scoped_env.hpp"
#include "temp_folder.hpp"
#include "testing/test_service.hpp"

#include <atomic>
#include <filesystem>
#include <thread>

namespace orvex::client::cloud {
namespace {

using namespace std::chrono_literals;
using service::Fault;
using Clock = std::chrono::steady_clock;

std::string text_of(const ServiceError& error) { return service_error_text(error); }

// Only slashes at the end of the base are removed before the path is appended; an encoded %2F is
// kept as written, and an empty base leaves the path alone.
TEST(ServiceUrl, DropsEveryTrailingSlashAndNothingElse) {
  EXPECT_EQ(service_url("https://h/api///", "/health"), "https://h/api/health");
  EXPECT_EQ(service_url("https://h/a%2F/", "/v1/clients"), "https://h/a%2F/v1/clients");
  EXPECT_EQ(service_url("", "/health"), "/health");
}

// status_text fills only the first {}, and a second one stays literal. Codes with no known phrase,
// such as 306, 419, 509, zero and negatives, give <unknown status code>.
TEST(StatusText, WritesNumberOrNumberAndReason) {
  EXPECT_EQ(status_text("get run status {}", 404, StatusForm::NumberAndReason), "get run status 404 Not Found");
  EXPECT_EQ(status_text("health status {}", 599, StatusForm::NumberAndReason), "health status 599 <unknown status code>");
  EXPECT_EQ(status_text("create client status {}", 500, StatusForm::Number), "create client status 500");
  EXPECT_EQ(status_text("register status {}: {}", 403, StatusForm::Number), "register status 403: {}");
  const std::vector<std::pair<int, std::string_view>> table = {
      {203, "Non Authoritative Information"}, {413, "Payload Too Large"}, {418, "I'm a teapot"},
      {422, "Unprocessable Entity"}, {226, "IM Used"}, {308, "Permanent Redirect"}, {451, "Unavailable For Legal Reasons"},
      {511, "Network Authentication Required"}, {306, "<unknown status code>"}, {419, "<unknown status code>"},
      {509, "<unknown status code>"}, {0, "<unknown status code>"}, {-1, "<unknown status code>"}};
  for (const auto& [status, reason] : table) EXPECT_EQ(reason_phrase(status), reason) << status;
}

class ServiceCallTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(service_.start()); }
  std::string base() { return service_.base_url(); }

  service::TestService service_;
  // Short limits keep the delay and stall cases well under the 1500 ms checks below.
  ServiceLimits fast_{.request = 500ms, .body = 500ms};
};

// Trailing slashes on the base are dropped, so the request target is exactly /health.
TEST_F(ServiceCallTest, HealthyServiceAnswersItsRecord) {
  auto health = health_check(base() + "///", fast_);
  ASSERT_TRUE(health) << text_of(health.error());
  EXPECT_EQ(health->status, "ok");
  EXPECT_EQ(service_.requests().back().target, "/health");
}

// Non-2xx statuses, a 301 included, and every decoding fault become bad response texts, while a
// closed connection gives the unreachable text.
TEST_F(ServiceCallTest, HealthStatusesAndBodies) {
  struct Case {
    Fault fault;
    std::string text;
  };
  const std::vector<Case> cases = {
      {Fault::status_reply(503, "down"), "bad response: health status 503 Service Unavailable"},
      {Fault::status_reply(599, ""), "bad response: health status 599 <unknown status code>"},
      {Fault::status_reply(301, ""), "bad response: health status 301 Moved Permanently"},
      {Fault::missing_key("status"), "bad response: missing field `status`"},
      {Fault::duplicate_key("status"), "bad response: duplicate field `status`"},
      {Fault::invalid_json(), "bad response: invalid JSON"},
      {Fault::extra_key("env", 7), "bad response: invalid type for `env`"},
      {Fault::close_without_answer(), "Sunucuya erişilemedi, daha sonra tekrar deneyin"},
  };
  for (const auto& [fault, text] : cases) {
    service_.clear_faults();
    service_.inject("GET /health", fault);
    auto health = health_check(base(), fast_);
    ASSERT_FALSE(health) << text;
    EXPECT_TRUE(text_of(health.error()).starts_with(text)) << text_of(health.error());
  }
}

// Both faults are injected and two calls are made; neither a null env nor an unknown nested key
// fails the check.
TEST_F(ServiceCallTest, HealthAcceptsNullEnvAndUnknownKeys) {
  service_.inject("GET /health", Fault::extra_key("env", nullptr));
  service_.inject("GET /health", Fault::extra_key("surprise", {{"deep", 1}}));
  for (int i = 0; i < 2; ++i) {
    auto health = health_check(base(), fast_);
    ASSERT_TRUE(health) << text_of(health.error());
    EXPECT_EQ(health->status, "ok");
  }
}

// A delay past the request limit ends as Unreachable, but headers followed by a stalled body end
// as BadResponse; both return long before the 2 s delay ends.
TEST_F(ServiceCallTest, TimeLimitsGiveUnreachableThenBadResponse) {
  service_.inject("GET /health", Fault::delayed(2s).limited(1));
  auto started = Clock::now();
  auto late = health_check(base(), fast_);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().kind, ServiceError::Kind::Unreachable);
  EXPECT_LT(Clock::now() - started, 1500ms);

  service_.inject("GET /health", Fault::stall_after_headers().limited(1));
  started = Clock::now();
  auto stalled = health_check(base(), fast_);
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error().kind, ServiceError::Kind::BadResponse);
  EXPECT_LT(Clock::now() - started, 1500ms);
}

// A named host, a non-http scheme, user info, an unparseable or empty URL, and tokens holding CR,
// LF or NUL are all refused as Unreachable, so the service logs no request.
TEST_F(ServiceCallTest, UnsafeBaseUrlsAndTokensSendNothing) {
  const auto port = std::to_string(service_.port());
  for (const std::string& url : {"http://example.com:" + port, "ftp://127.0.0.1:" + port, "http://user@127.0.0.1:" + port,
                                 std::string("not a url"), std::string()}) {
    auto health = health_check(url, fast_);
    ASSERT_FALSE(health) << url;
    EXPECT_EQ(health.error().kind, ServiceError::Kind::Unreachable) << url;
  }
  for (const std::string& token : {std::string("abc\r\nX-Evil: 1"), std::string("abc\n"), std::string("a\0b", 3)}) {
    ServiceRequest request{HttpMethod::Get, base(), "/v1/auth/me", token};
    auto answer = exchange(request, fast_);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind, ServiceError::Kind::Unreachable);
  }
  EXPECT_TRUE(service_.requests().empty());
}

// The body goes out compact, with keys sorted and null kept; the token goes as a Bearer
// authorization header with a JSON content type. The answer itself is ignored.
TEST_F(ServiceCallTest, BearerAndSortedJsonBodyGoOutAsWritten) {
  protocol::Json body = {{"password", "p w"}, {"email", "e@x"}, {"a", nullptr}};
  ServiceRequest request{HttpMethod::Post, base(), "/v1/auth/login", "tok-1", body};
  (void)exchange(request, fast_);
  const auto logged = service_.requests().back();
  EXPECT_EQ(logged.body, R"({"a":null,"email":"e@x","password":"p w"})");
  const auto header = [&](const std::string& name) {
    for (const auto& [key, value] : logged.headers) if (key == name) return value;
    return std::string("<none>");
  };
  EXPECT_EQ(header("authorization"), "Bearer tok-1");
  EXPECT_EQ(header("content-type"), "application/json");
}

// One call is made before counting, so whatever libcurl keeps for the process is already open.
// Then 16 threads of 10 calls must all succeed, and after up to two seconds of waiting the count
// may exceed the start by at most two.
TEST_F(ServiceCallTest, BurstOfCallsLeavesNoDescriptorsBehind) {
  const auto open_fds = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator());
  };
  (void)health_check(base(), fast_);  // first use loads what libcurl keeps for the process
  const auto before = open_fds();
  std::vector<std::thread> threads;
  std::atomic<int> healthy{0};
  for (int t = 0; t < 16; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10; ++i) {
        if (auto health = health_check(base(), fast_); health && health->status == "ok") ++healthy;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(healthy.load(), 160);
  // The in-process service closes its side of a connection a moment after the
  // client: allow one or two of its sockets either way, never one per call.
  for (int i = 0; i < 100 && open_fds() > before; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_LE(open_fds(), before + 2);
}

// The service's CA is trusted through SSL_CERT_FILE only for this scope; health then succeeds over
// https, and plain http to the same port fails.
TEST(ServiceCallTls, HealthOverTlsWithTheStandInCa) {
  auto options = service::TestService::fast_options();
  options.tls = true;
  service::TestService service(options);
  ASSERT_TRUE(service.start());
  testing::TempFolder folder;
  testing::write_file(folder.file("ca.pem"), service.ca_certificate_pem());
  testing::ScopedEnv trust("SSL_CERT_FILE", folder.file("ca.pem").c_str());
  auto health = health_check(service.base_url());
  ASSERT_TRUE(health) << service_error_text(health.error());
  EXPECT_EQ(health->status, "ok");
  auto plain = health_check("http://127.0.0.1:" + std::to_string(service.port()));
  ASSERT_FALSE(plain);
}

}  // namespace
}  // namespace orvex::client::cloud
