// CompletedCommandCache: each command_id runs at most once.
//
// A new id is registered as running; a repeat with the same fingerprint waits
// for the running command or gets its stored result; a repeat with another
// fingerprint is a conflict; a result older than the retention is dropped
// (the entry stays, so the command never runs again).
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "commands/command_support/current_request_id.hpp"
#include "protocol/clock.hpp"
#include "protocol/json.hpp"
#include "kit/cancel_token.hpp"
#include "kit/oneshot.hpp"
#include "protocol/runtime_error.hpp"

namespace orvex::runtime {

struct CommandResult {
  std::variant<protocol::Json, protocol::RuntimeError> result;
  std::uint64_t duration_ms = 0;
};

// SHA-256 over type, one zero byte and the compact JSON of params (sorted
// keys), as 64 lower-case hex digits.
std::string command_fingerprint(std::string_view type, const protocol::Json& params);

struct CacheRegistered {
  CancelToken token;
  std::shared_ptr<CurrentRequestId> request_id;
};
struct CacheWaiting {
  Receiver<CommandResult> result;
};
struct CacheStored {
  CommandResult result;
};
struct CacheConflict {};
struct CacheExpired {};

using CacheCheck =
    std::variant<CacheRegistered, CacheWaiting, CacheStored, CacheConflict, CacheExpired>;

class CompletedCommandCache {
 public:
  using Clock = std::function<protocol::MonoInstant()>;

  explicit CompletedCommandCache(std::chrono::nanoseconds retention, Clock clock = protocol::MonoClock::now);

  CacheCheck check_and_register(std::string_view command_id, std::string_view fingerprint,
                                std::string_view request_id);

  // Stores the result of a command and wakes its waiters (outside the lock).
  void store_result(std::string_view command_id, CommandResult result, protocol::MonoInstant now);
  void store_result(std::string_view command_id, CommandResult result) {
    store_result(command_id, std::move(result), clock_());
  }

  // Fires the token of a running command; false when the id is not running.
  bool cancel_running(std::string_view command_id);

  // Fires the tokens of every running command (used at shutdown).
  void cancel_all_running();

 private:
  struct Running {
    std::vector<Sender<CommandResult>> waiters;
    CancelToken token;
    std::shared_ptr<CurrentRequestId> request_id;
  };
  struct Finished {
    CommandResult result;
    protocol::MonoInstant finished_at;
  };
  struct Expired {};
  struct Entry {
    std::string fingerprint;
    std::variant<Running, Finished, Expired> state;
  };

  void sweep(protocol::MonoInstant now);

  mutable std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
  // Finished entries in the order they finished, so the sweep only looks at
  // the ones old enough to expire instead of the whole map.
  std::deque<std::pair<protocol::MonoInstant, std::string>> finish_order_;
  std::chrono::nanoseconds retention_;
  Clock clock_;
};

// Held by the request task while its command is registered: if the task ends
// without storing a result, the interrupted error is stored with duration 0.
class CommandGuard {
 public:
  CommandGuard(CompletedCommandCache& cache, std::string command_id)
      : cache_(&cache), command_id_(std::move(command_id)) {}
  CommandGuard(const CommandGuard&) = delete;
  CommandGuard& operator=(const CommandGuard&) = delete;
  ~CommandGuard();

  // Stores the result and disarms the guard.
  void complete(CommandResult result);

 private:
  CompletedCommandCache* cache_;
  std::string command_id_;
  bool completed_ = false;
};

}  // namespace orvex::runtime
