// The prompt broadcast: subscribers see prompts sent after they joined, a
// slow receiver learns how many it missed, and closing ends every receiver.
#include <gtest/gtest.h>

#include <thread>

#include "runtime_link/prompt_broadcast.hpp"

namespace orvex::client::runtime_link {
namespace {

using namespace std::chrono_literals;

PermissionPromptPayload prompt(int n) {
  PermissionPromptPayload p;
  p.prompt_id = "prm_" + std::to_string(n);
  return p;
}

std::string id_of(const PromptReceived& got) {
  auto* p = std::get_if<PermissionPromptPayload>(&got);
  return p ? p->prompt_id : "";
}

auto now() { return std::chrono::steady_clock::now(); }

TEST(PromptBroadcast, NoReceiverDropsAndLateReceiversSeeOnlyLaterPrompts) {
  PromptBroadcast channel;
  channel.send(prompt(1));
  auto receiver = channel.subscribe();
  channel.send(prompt(2));
  EXPECT_EQ(id_of(receiver.receive(now() + 1s)), "prm_2");
  EXPECT_TRUE(std::holds_alternative<prompt_receive::TimedOut>(receiver.receive(now() + 10ms)));
}

TEST(PromptBroadcast, EveryReceiverGetsEveryPrompt) {
  PromptBroadcast channel;
  auto a = channel.subscribe();
  auto b = channel.subscribe();
  channel.send(prompt(1));
  EXPECT_EQ(id_of(a.receive(now() + 1s)), "prm_1");
  EXPECT_EQ(id_of(b.receive(now() + 1s)), "prm_1");
}

TEST(PromptBroadcast, ASlowReceiverLearnsHowManyItMissed) {
  PromptBroadcast channel;
  auto receiver = channel.subscribe();
  for (int i = 0; i < 40; ++i) channel.send(prompt(i));
  auto lagged = receiver.receive(now() + 1s);
  ASSERT_TRUE(std::holds_alternative<prompt_receive::Lagged>(lagged));
  EXPECT_EQ(std::get<prompt_receive::Lagged>(lagged).missed, 8U);
  EXPECT_EQ(id_of(receiver.receive(now() + 1s)), "prm_8");
}

TEST(PromptBroadcast, ClosingWakesAWaitingReceiverAfterItsBacklog) {
  auto channel = std::make_unique<PromptBroadcast>();
  auto receiver = channel->subscribe();
  channel->send(prompt(1));
  std::thread closer([&] {
    std::this_thread::sleep_for(20ms);
    channel.reset();
  });
  EXPECT_EQ(id_of(receiver.receive()), "prm_1");
  EXPECT_TRUE(std::holds_alternative<prompt_receive::Closed>(receiver.receive()));
  closer.join();
}

TEST(PromptBroadcast, PayloadJsonCarriesNullsAndAnEmptyList) {
  PermissionPromptPayload p = prompt(1);
  p.command_id = "c";
  const auto json = prompt_payload_json(p);
  EXPECT_EQ(json["promptId"], "prm_1");
  EXPECT_EQ(json["commandId"], "c");
  EXPECT_TRUE(json["riskClass"].is_null());
  EXPECT_TRUE(json["reason"].is_null());
  EXPECT_TRUE(json["detail"].is_null());
  EXPECT_TRUE(json["commandText"].is_null());
  EXPECT_TRUE(json["cwd"].is_null());
  EXPECT_EQ(json["paths"], protocol::Json::array());
  EXPECT_EQ(json.size(), 11U);
}

}  // namespace
}  // namespace orvex::client::runtime_link
