/*
 * Tests BridgeRouter, which sends a page command either to the core dispatcher or, for the updater
 * and process plugin names, to those plugins. Each call gets one answer through a callback. The
 * fixture wires a scripted updater and a recording process control into the plugins. Plugin
 * actions and answers are logged into one mutex-guarded list, so tests can assert the order in
 * which they happened. route waits up to ten seconds for the callback and reports a timeout as a
 * failure.
 */
#include "shell/bridge/bridge_router.hpp"

#include <gmock/gmock.h>

#include <atomic>
#include <mutex>

#include "core_fixture.hpp"

namespace orvex::client::shell {
namespace {

using ::testing::ElementsAre;

// An updater that answers what the test set and reports progress as told.
class ScriptedUpdater : public update::Updater {
 public:
  std::expected<std::optional<update::UpdateOffer>, std::string> check() override { return offer; }
  std::expected<void, std::string> download(const update::ProgressSink& sink) override { return report(sink); }
  std::expected<void, std::string> install() override { return outcome; }
  std::expected<void, std::string> download_and_install(const update::ProgressSink& sink) override {
    return report(sink);
  }
  std::optional<std::string> restart_program() override { return std::nullopt; }

  std::expected<std::optional<update::UpdateOffer>, std::string> offer = std::nullopt;
  std::expected<void, std::string> outcome{};

 private:
  // Emits a start with total length 300, chunks of 100 and 200, and a finish, then returns
  // outcome; the router must relay them in this order.
  std::expected<void, std::string> report(const update::ProgressSink& sink) {
    sink({update::UpdateProgress::Kind::Started, 300, 0});
    sink({update::UpdateProgress::Kind::Progress, std::nullopt, 100});
    sink({update::UpdateProgress::Kind::Progress, std::nullopt, 200});
    sink({update::UpdateProgress::Kind::Finished, std::nullopt, 0});
    return outcome;
  }
};

// Records the order of what the process plugin does.
class RecordingControl : public ProcessControl {
 public:
  // Shares the fixture's log and mutex, so plugin actions and answers interleave in one ordered
  // list.
  explicit RecordingControl(std::vector<std::string>& log, std::mutex& mutex) : log_(log), mutex_(mutex) {}
  void exit(int code) override { add("exit " + std::to_string(code)); }
  std::expected<void, std::string> restart() override {
    add("restart");
    // Always fails, so restart tests take the error path.
    return std::unexpected("restart failed: test");
  }
  void add(std::string entry) {
    std::lock_guard lock(mutex_);
    log_.push_back(std::move(entry));
  }

 private:
  std::vector<std::string>& log_;
  std::mutex& mutex_;
};

class BridgeRouterTest : public testing::CoreFixture {
 protected:
  // Members are initialised in declaration order, and log and log_mutex are declared before
  // control, which the plugins and router depend on.
  BridgeRouterTest()
      : control(log, log_mutex),
        update_plugin(updater,
                      [this](std::uint64_t channel, std::string message) {
                        // Each message sent to a page channel is logged with its channel number.
                        add("channel " + std::to_string(channel) + " " + message);
                      }),
        process_plugin(control, [this] { add("stop runtime"); }),
        router(dispatcher, update_plugin, process_plugin) {}

  void add(std::string entry) { control.add(std::move(entry)); }

  UiAnswer route(std::string_view name, protocol::Json args = protocol::Json::object()) {
    auto answer = std::make_shared<std::promise<UiAnswer>>();
    auto future = answer->get_future();
    // The promise is held in a shared pointer, so the callback can still set it if it fires after
    // the wait gave up.
    router.route(name, std::move(args), [this, answer](UiAnswer a) {
      add(a ? "answer " + *a : "rejected " + a.error());
      answer->set_value(std::move(a));
    });
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "no answer to " << name;
      // On timeout, a rejection is returned so the test records a failure instead of blocking.
      return reject("no answer");
    }
    return future.get();
  }

  std::vector<std::string> entries() {
    std::lock_guard lock(log_mutex);
    return log;
  }

  std::mutex log_mutex;
  std::vector<std::string> log;
  ScriptedUpdater updater;
  RecordingControl control;
  UpdatePlugin update_plugin;
  ProcessPlugin process_plugin;
  BridgeRouter router;
};

TEST_F(BridgeRouterTest, CoreCommandsReachTheDispatcher) {
  auto status = route("get_status");
  ASSERT_TRUE(status.has_value()) << status.error();
  EXPECT_EQ(protocol::Json::parse(*status)["phase"], "idle");
  // A wrongly typed argument is rejected by the dispatcher.
  auto refused = route("set_workspace", {{"path", 5}});
  EXPECT_FALSE(refused.has_value());
}

// Only the core's commands and the two plugins' own names pass; every other
// name gets the not-found text and reaches nothing.
TEST_F(BridgeRouterTest, EveryOtherNameIsNotFound) {
  // Names must match exactly. A different case, surrounding spaces, an empty command after a
  // plugin prefix, extra segments, unknown plugins and bare plugin command names are all refused.
  for (std::string_view name :
       {"", "GET_STATUS", "get_status ", " get_status", "plugin:updater|", "plugin:updater|get_status",
        "plugin:process|kill", "plugin:process|", "plugin:process|exit ", "plugin:shell|open", "plugin:fs|read_file",
        "plugin:event|emit", "plugin:updater|check|x", "updater|check", "process|exit", "exit", "restart", "check"}) {
    auto answer = route(name);
    ASSERT_FALSE(answer.has_value()) << name;
    EXPECT_EQ(answer.error(), "command " + std::string(name) + " not found");
  }
  EXPECT_TRUE(updater.offer.has_value());
  // Every log entry is a rejection, so none of these names reached a plugin action.
  for (const auto& entry : entries()) EXPECT_TRUE(entry.starts_with("rejected command")) << entry;
}

TEST_F(BridgeRouterTest, UpdateCheckAnswersTheOfferInThePagesForm) {
  // When there is no offer, the answer is JSON null.
  EXPECT_EQ(route("plugin:updater|check"), UiAnswer("null"));
  // The notes contain an invalid UTF-8 byte, which must come back as U+FFFD; the answer uses
  // camelCase keys and a null date.
  updater.offer = update::UpdateOffer{"0.2.0", "0.1.16", std::string("notes \xff"), std::nullopt};
  auto offer = route("plugin:updater|check");
  ASSERT_TRUE(offer.has_value());
  EXPECT_EQ(protocol::Json::parse(*offer),
            protocol::Json::parse(R"({"version":"0.2.0","currentVersion":"0.1.16","body":"notes \ufffd","date":null})"));
  updater.offer = std::unexpected("feed unreachable");
  EXPECT_EQ(route("plugin:updater|check"), reject("feed unreachable"));
}

TEST_F(BridgeRouterTest, DownloadProgressReachesTheChannelInOrderBeforeTheAnswer) {
  // The channel is passed as an object holding its number. Started carries contentLength, each
  // Progress carries its chunkLength, and Finished has no data; all four are logged before the
  // answer.
  auto answer = route("plugin:updater|download_and_install", {{"onEvent", {{"__orvexChannel", 7}}}});
  EXPECT_EQ(answer, UiAnswer("null"));
  EXPECT_THAT(entries(), ElementsAre(R"(channel 7 {"data":{"contentLength":300},"event":"Started"})",
                                     R"(channel 7 {"data":{"chunkLength":100},"event":"Progress"})",
                                     R"(channel 7 {"data":{"chunkLength":200},"event":"Progress"})",
                                     R"(channel 7 {"event":"Finished"})", "answer null"));
  updater.outcome = std::unexpected("signature does not verify");
  // When onEvent is not a channel object, the updater's error still becomes the rejection.
  EXPECT_EQ(route("plugin:updater|download_and_install", {{"onEvent", "not a channel"}}),
            reject("signature does not verify"));
}

TEST_F(BridgeRouterTest, ExitStopsTheRuntimeAnswersThenQuitsWithTheCode) {
  EXPECT_EQ(route("plugin:process|exit", {{"code", 3}}), UiAnswer("null"));
  // The quit comes right after the answer, on the plugin's thread.
  for (int i = 0; i < 200 && entries().size() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The runtime is stopped before the answer, and the exit with code 3 comes last.
  EXPECT_THAT(entries(), ElementsAre("stop runtime", "answer null", "exit 3"));
}

TEST_F(BridgeRouterTest, ExitCodeMustBeAnIntInRange) {
  // A missing or null code means 0, and the full signed 32-bit range is accepted.
  const std::vector<std::pair<protocol::Json, std::string>> cases = {
      {protocol::Json::object(), "exit 0"},
      {{{"code", nullptr}}, "exit 0"},
      {{{"code", -1}}, "exit -1"},
      {{{"code", 2147483647}}, "exit 2147483647"},
  };
  for (const auto& [args, expected] : cases) {
    EXPECT_EQ(route("plugin:process|exit", args), UiAnswer("null")) << args;
  }
  // Non-integers, numeric strings, values just outside the signed 32-bit range, the largest
  // unsigned 64-bit value and arrays are all refused.
  for (protocol::Json bad : {protocol::Json(1.5), protocol::Json("1"), protocol::Json(2147483648LL),
                             protocol::Json(-2147483649LL), protocol::Json(18446744073709551615ULL),
                             protocol::Json::array()}) {
    auto answer = route("plugin:process|exit", {{"code", bad}});
    ASSERT_FALSE(answer.has_value()) << bad;
    EXPECT_TRUE(answer.error().starts_with("invalid args `code` for command `exit`")) << answer.error();
  }
}

TEST_F(BridgeRouterTest, RestartStopsTheRuntimeFirstAndReportsAFailedStart) {
  EXPECT_EQ(route("plugin:process|restart"), reject("restart failed: test"));
  // Restart also stops the runtime first, and the control's failure text becomes the rejection.
  EXPECT_THAT(entries(), ElementsAre("stop runtime", "restart", "rejected restart failed: test"));
}

// Many callers at once: every call gets exactly one answer.
TEST_F(BridgeRouterTest, BurstOfMixedCallsAnswersEachOnce) {
  constexpr int kCalls = 300;
  std::atomic<int> answers{0};
  std::promise<void> all;
  // The 300 calls cycle through a core command, an unknown name, a plugin call and another name.
  const std::array<std::string_view, 4> names{"get_status", "nope", "plugin:updater|check", "desktop_list"};
  for (int i = 0; i < kCalls; ++i) {
    router.route(names[i % names.size()], protocol::Json::object(), [&](UiAnswer) {
      // The callback that brings the count to kCalls releases the wait.
      if (answers.fetch_add(1) + 1 == kCalls) all.set_value();
    });
  }
  ASSERT_EQ(all.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  // The short wait afterwards lets any duplicate answer arrive, so the count check would catch it.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(answers.load(), kCalls);
}

}  // namespace
}  // namespace orvex::client::shell
