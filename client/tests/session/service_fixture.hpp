// The stand-in service in-process on loopback, with one signed-in account and
// its device client, and helpers to await the frames the client wrote.
#pragma once

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "protocol/json.hpp"
#include "testing/test_service.hpp"

namespace orvex::client::session::testing {

class ServiceFixture : public ::testing::Test {
 protected:
  using Json = protocol::Json;

  explicit ServiceFixture(service::ServiceOptions options = service::TestService::fast_options())
      : service(std::move(options)) {}

  void SetUp() override {
    auto started = service.start();
    ASSERT_TRUE(started) << started.error();
    auto made = service.create_account("user@example.com", "Correct-Horse-9");
    ASSERT_TRUE(made) << made.error();
    account = *made;
  }

  // The next frame the client wrote whose "type" is `type` (and which
  // `extra` accepts), parsed; null when none came in time.
  Json await_type(const std::string& type, std::chrono::milliseconds limit = std::chrono::seconds(5),
                  const std::function<bool(const Json&)>& extra = nullptr) {
    auto frame = service.await_frame(
        [&](const service::ReceivedFrame& received) {
          auto json = Json::parse(received.text, nullptr, false);
          return json.is_object() && json.value("type", "") == type && (!extra || extra(json));
        },
        limit);
    return frame ? Json::parse(frame->text) : Json();
  }

  bool send(const Json& frame) { return service.send(account.client_id, service::OutgoingFrame::json(frame)); }
  bool send_raw(service::OutgoingFrame frame) { return service.send(account.client_id, std::move(frame)); }

  service::TestService service;
  service::TestService::Account account;
};

}  // namespace orvex::client::session::testing
