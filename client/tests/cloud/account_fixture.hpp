// The account flows against the stand-in service over a loopback socket, with
// an in-memory vault, a private configuration file and a fixed device label.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "cloud/account_service.hpp"
#include "config/config_store.hpp"
#include "doubles/memory_vault.hpp"
#include "state/app_state.hpp"
#include "temp_folder.hpp"
#include "testing/test_service.hpp"

namespace orvex::client::testing {

class AccountFixture : public ::testing::Test {
 protected:
  AccountFixture() : service_(options()), store_(folder_.file("client-config.json")) {}

  static service::ServiceOptions options() {
    auto options = service::TestService::fast_options();
    options.email_code_cooldown = std::chrono::seconds(60);
    return options;
  }

  void SetUp() override {
    ASSERT_TRUE(service_.start());
    state_.lock()->config.server_base_url = service_.base_url() + "/";
  }

  cloud::AccountService account(cloud::LabelSource label = [] { return std::optional<std::string>("test-pc"); }) {
    return cloud::AccountService(store_, vault_, {std::chrono::milliseconds(2000), std::chrono::milliseconds(2000)},
                                 std::move(label));
  }

  // "METHOD target" of every request the service read, in order.
  std::vector<std::string> calls() {
    std::vector<std::string> out;
    for (const auto& request : service_.requests()) out.push_back(request.method + " " + request.target);
    return out;
  }
  int count(const std::string& call) {
    auto all = calls();
    return static_cast<int>(std::count(all.begin(), all.end(), call));
  }
  std::string saved_config() { return read_file(folder_.file("client-config.json")); }

  TempFolder folder_;
  service::TestService service_;
  ConfigStore store_;
  MemoryVault vault_;
  AppState state_;
};

}  // namespace orvex::client::testing
