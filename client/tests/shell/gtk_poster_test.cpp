/*
 * Tests GtkPoster, which hands jobs from any thread to the default GLib main context, and
 * PageEvents, which turns emitted events into script text and delivers it through a poster. Each
 * test turns that context by hand with g_main_context_iteration, so posted jobs run on the test's
 * own thread. That is why `seen` and `scripts` need no lock.
 */
#include "shell/gtk/gtk_poster.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

#include "shell/gtk/page_events.hpp"

namespace orvex::client::shell {
namespace {

// Runs the default main context (the "GTK thread" here) until `done`.
bool iterate_until(const std::function<bool()>& done) {
  // Gives up after 20000 non-blocking iterations with a 100 µs pause each, about two seconds, and
  // reports whether `done` held at the end.
  for (int i = 0; i < 20000 && !done(); ++i) g_main_context_iteration(nullptr, FALSE), g_usleep(100);
  return done();
}

TEST(GtkPoster, JobsFromManyThreadsAllRunInEachThreadsOrder) {
  auto poster = GtkPoster::create();
  constexpr int kThreads = 8;
  constexpr int kJobs = 2000;
  std::map<int, std::vector<int>> seen;  // touched only by the main context
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int j = 0; j < kJobs; ++j) EXPECT_TRUE(poster->post([&seen, t, j] { seen[t].push_back(j); }));
    });
  }
  // Workers may still be posting while this runs; the wait ends only once all 8 × 2000 = 16000
  // jobs have run, and the joins come after.
  ASSERT_TRUE(iterate_until([&] {
    std::size_t total = 0;
    for (auto& [_, list] : seen) total += list.size();
    return total == kThreads * kJobs;
  }));
  for (auto& thread : threads) thread.join();
  // Order is checked within each thread only: jobs of different threads may interleave, but each
  // thread's list must read 0, 1, 2, … in turn.
  for (auto& [t, list] : seen) {
    for (int j = 0; j < kJobs; ++j) ASSERT_EQ(list[j], j) << "thread " << t;
  }
}

TEST(GtkPoster, AfterCloseNothingRunsAndPostsFail) {
  auto poster = GtkPoster::create();
  int ran = 0;
  EXPECT_TRUE(poster->post([&] { ++ran; }));
  // close also drops the job queued before it, so fifty loop turns still leave `ran` at zero.
  poster->close();
  EXPECT_FALSE(poster->post([&] { ++ran; }));
  for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(ran, 0);
}

TEST(PageEvents, EmitsScriptsInOrderAndDropsBeyondTheCap) {
  auto poster = GtkPoster::create();
  std::vector<std::string> scripts;
  // The last argument caps undelivered scripts at 3. The first three emits queue; the other two
  // emits and the channel message count as 3 drops, all before any loop turn delivers.
  PageEvents events(poster, [&](const std::string& script) { scripts.push_back(script); }, 3);
  for (int i = 0; i < 5; ++i) events.emit("e", {{"n", i}});
  events.send_channel(9, R"({"event":"Finished"})");
  EXPECT_EQ(events.dropped(), 3u);
  ASSERT_TRUE(iterate_until([&] { return scripts.size() == 3; }));
  EXPECT_EQ(scripts[0], R"(window.__orvexDeliver&&window.__orvexDeliver.event("e",{"n":0});)");
  EXPECT_EQ(scripts[2], R"(window.__orvexDeliver&&window.__orvexDeliver.event("e",{"n":2});)");
  // Delivered ones free their places.
  events.emit("after", "\xff");
  ASSERT_TRUE(iterate_until([&] { return scripts.size() == 4; }));
  // The lone 0xFF byte is not valid UTF-8 and arrives as the replacement character U+FFFD inside a
  // string literal.
  EXPECT_EQ(scripts[3], "window.__orvexDeliver&&window.__orvexDeliver.event(\"after\",\"\xEF\xBF\xBD\");");
}

// An event name or payload cannot break out of the delivery call.
TEST(PageEvents, HostileTextsStayStringLiterals) {
  auto poster = GtkPoster::create();
  std::vector<std::string> scripts;
  PageEvents events(poster, [&](const std::string& script) { scripts.push_back(script); });
  events.emit("x\");alert(1);//", {{"t", "</script>\u2028\"'"}});
  ASSERT_TRUE(iterate_until([&] { return scripts.size() == 1; }));
  EXPECT_EQ(scripts[0], "window.__orvexDeliver&&window.__orvexDeliver.event(\"x\\\");alert(1);//\","
                        "{\"t\":\"</script>\u2028\\\"'\"});");
}

}  // namespace
}  // namespace orvex::client::shell
