// A runtime link for the session's handlers: scripted answers, and a record
// of every call.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "session/frame_handlers.hpp"
#include "session/session_runtime.hpp"

namespace orvex::client::session::testing {

// Implements SessionRuntime by recording every call in the public containers below, under one
// mutex. Tests script answers through on_execute, on_risk and cache. A test that reads the
// containers while a session may still be calling in takes the same mutex.
class FakeSessionRuntime : public SessionRuntime {
 public:
  using Json = protocol::Json;

  // Records run_id, command_id, the request and the limit in milliseconds as one object. It then
  // answers through on_execute if one is set. Otherwise it returns a successful command_result
  // carrying the same two ids.
  std::expected<Json, RuntimeChildError> execute(const std::string& run_id, const std::string& command_id,
                                                 Json request, std::chrono::milliseconds limit) override {
    // The hook is copied under the lock and called after the lock is released. A hook that sleeps
    // therefore does not hold up cancel, lookup_result or other calls that need the mutex.
    std::function<std::expected<Json, RuntimeChildError>(const Json&)> answer;
    {
      std::lock_guard lock(mutex);
      executed.push_back({{"run_id", run_id}, {"command_id", command_id}, {"request", request},
                          {"limit_ms", limit.count()}});
      answer = on_execute;
    }
    if (answer) return answer(request);
    return Json{{"command_id", command_id}, {"run_id", run_id}, {"success", true}, {"type", "command_result"},
                {"v", 1}};
  }

  // Reads only the cache the test filled. execute never adds to it, so an id the test did not put
  // there gives nullopt.
  std::optional<Json> lookup_result(const std::string& command_id) override {
    std::lock_guard lock(mutex);
    auto it = cache.find(command_id);
    if (it == cache.end()) return std::nullopt;
    return it->second;
  }

  // Only records the id. It does not interrupt an on_execute that is still running.
  void cancel(const std::string& command_id) override {
    std::lock_guard lock(mutex);
    cancels.push_back(command_id);
  }

  // Unlike execute, on_risk runs while the mutex is held, so a slow hook blocks every other call
  // until it returns. The limit is ignored. With no hook set, every query fails with a Timeout
  // error.
  std::expected<Json, RuntimeChildError> risk_query(const Json& query, std::chrono::milliseconds) override {
    std::lock_guard lock(mutex);
    risk_queries.push_back(query);
    if (on_risk) return on_risk(query);
    return std::unexpected(RuntimeChildError{runtime_error::Timeout{}});
  }

  // Tests count these entries to tell whether a batch was approved.
  void approve_batch(const Json& members) override {
    std::lock_guard lock(mutex);
    approved.push_back(members);
  }

  std::mutex mutex;
  std::function<std::expected<Json, RuntimeChildError>(const Json&)> on_execute;
  std::function<std::expected<Json, RuntimeChildError>(const Json&)> on_risk;
  std::map<std::string, Json> cache;
  std::vector<Json> executed;
  std::vector<std::string> cancels;
  std::vector<Json> risk_queries;
  std::vector<Json> approved;
};

// Answers every batch request with a fixed decision, or none.
class FixedPrompter : public BatchPrompter {
 public:
  // Records each frame it is asked about and always returns the same decision. The limit and the
  // stop token are ignored, so nullopt means no decision at all.
  explicit FixedPrompter(std::optional<std::string> decision) : decision_(std::move(decision)) {}
  std::optional<std::string> ask(const protocol::Json& frame, std::chrono::milliseconds, std::stop_token) override {
    asked.push_back(frame);
    return decision_;
  }
  std::vector<protocol::Json> asked;

 private:
  std::optional<std::string> decision_;
};

}  // namespace orvex::client::session::testing
