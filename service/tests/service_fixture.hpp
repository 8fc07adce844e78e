// A TestService on an ephemeral port and calls to it through a real socket.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "raw_client.hpp"
#include "testing/test_service.hpp"

namespace orvex::service::testing {

// options_ is filled from fast_options when the object is built, so a derived constructor can
// change it before SetUp constructs and starts the service.
class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    service_ = std::make_unique<TestService>(options_);
    auto started = service_->start();
    ASSERT_TRUE(started) << started.error();
  }

  // A JSON body; null sends none.
  RawReply call(std::string_view method, std::string_view path, const Json& body = nullptr,
                const std::string& token = {}) {
    // A null body becomes an empty string, which in turn sends no Content-Type header.
    return call_text(method, path, body.is_null() ? std::string() : body.dump(), token);
  }

  RawReply call_text(std::string_view method, std::string_view path, std::string_view body,
                     const std::string& token = {}) {
    std::vector<std::pair<std::string, std::string>> headers;
    // The Authorization header is added only for a non-empty token, so calls without one test the
    // unauthenticated path.
    if (!token.empty()) headers.emplace_back("Authorization", "Bearer " + token);
    if (!body.empty()) headers.emplace_back("Content-Type", "application/json");
    return http_call(service_->port(), method, path, body, headers);
  }

  // The account is made directly on the TestService, not over HTTP; on failure the test is marked
  // failed and a default Account is returned.
  TestService::Account account(const std::string& email = "ada@example.test") {
    auto made = service_->create_account(email, "correct horse");
    EXPECT_TRUE(made) << made.error();
    return made.value_or(TestService::Account{});
  }

  ServiceOptions options_ = TestService::fast_options();
  std::unique_ptr<TestService> service_;
};

}  // namespace orvex::service::testing
