// Dispatching a UI command as the window does and waiting for its answer (a
// few seconds at most), for the fixtures that drive a whole core.
#pragma once

#include <chrono>
#include <future>
#include <memory>

#include <gtest/gtest.h>

#include "dispatch/dispatcher.hpp"

namespace orvex::client::testing {

inline UiAnswer dispatch_and_wait(Dispatcher& dispatcher, std::string_view name, protocol::Json args) {
  auto answer = std::make_shared<std::promise<UiAnswer>>();
  auto future = answer->get_future();
  EXPECT_TRUE(dispatcher.dispatch(name, std::move(args), [answer](UiAnswer a) { answer->set_value(std::move(a)); }));
  if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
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

inline std::string dispatch_rejection(Dispatcher& dispatcher, std::string_view name, protocol::Json args) {
  auto answer = dispatch_and_wait(dispatcher, name, std::move(args));
  EXPECT_FALSE(answer.has_value()) << name << " answered " << (answer ? *answer : "");
  return answer ? std::string() : answer.error();
}

}  // namespace orvex::client::testing
