#include "cloud/device_label.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/scoped_env.hpp"

namespace orvex::client::cloud {
namespace {

using testing::ScopedEnv;

TEST(DeviceLabel, TakesComputerNameTrimmed) {
  ScopedEnv name("COMPUTERNAME", " \tDESK-01 \n");
  EXPECT_EQ(device_label(), std::optional<std::string>("DESK-01"));
}

TEST(DeviceLabel, GivesNoneForBlankOrInvalidNames) {
  for (const char* value : {"   ", "", "bad\xff"}) {
    ScopedEnv name("COMPUTERNAME", value);
    EXPECT_EQ(device_label(), std::nullopt) << value;
  }
}

TEST(DeviceLabel, FallsBackToTheHostNameWhenUnset) {
  ScopedEnv name("COMPUTERNAME", nullptr);
  char host[256] = {};
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  EXPECT_EQ(device_label(), std::optional<std::string>(host));
}

}  // namespace
}  // namespace orvex::client::cloud
