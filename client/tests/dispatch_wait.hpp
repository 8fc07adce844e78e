// Dispatches one UI command and waits for its answer, as the window would.
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <string_view>

#include <gtest/gtest.h>

#include "dispatch/dispatcher.hpp"

namespace orvex::client::testing {

// The answer, or a rejection "no answer" (and a test failure) after `wait`.
inline UiAnswer dispatch_and_wait(Dispatcher& dispatcher, std::string_view name, protocol::Json args,
                                  std::chrono::seconds wait = std::chrono::seconds(10)) {
  auto answer = std::make_shared<std::promise<UiAnswer>>();
  auto future = answer->get_future();
  EXPECT_TRUE(dispatcher.dispatch(name, std::move(args), [answer](UiAnswer a) { answer->set_value(std::move(a)); }));
  if (future.wait_for(wait) != std::future_status::ready) {
    ADD_FAILURE() << "no answer to " << name;
    return reject("no answer");
  }
  return future.get();
}

// The answer parsed, for member checks; null on a rejection.
inline protocol::Json dispatch_json(Dispatcher& dispatcher, std::string_view name, protocol::Json args) {
  auto answer = dispatch_and_wait(dispatcher, name, std::move(args));
  EXPECT_TRUE(answer.has_value()) << name << ": " << (answer ? "" : answer.error());
  return answer ? protocol::Json::parse(*answer) : protocol::Json();
}

// The rejection's text; empty (and a test failure) when the command answered.
inline std::string dispatch_rejection(Dispatcher& dispatcher, std::string_view name, protocol::Json args) {
  auto answer = dispatch_and_wait(dispatcher, name, std::move(args));
  EXPECT_FALSE(answer.has_value()) << name << " answered " << (answer ? *answer : "");
  return answer ? std::string() : answer.error();
}

}  // namespace orvex::client::testing
