// Faults injected per endpoint: each request to the endpoint takes the
// first planned fault, which applies to that many requests.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <deque>

#include <nlohmann/json.hpp>

#include "http/message.hpp"

namespace orvex::service {

struct Fault {
  enum class Kind {
    kStatus,             // answer `status` with `body`; the endpoint does not run
    kDelay,              // wait `delay`, then answer normally
    kStallAfterHeaders,  // the endpoint runs; its status line and headers go out, the body never does
    kCloseWithoutAnswer, // close the connection; the endpoint does not run
    kInvalidJson,        // the endpoint runs; its body is cut so it no longer parses
    kMissingKey,         // the endpoint runs; `key` is removed from its reply
    kExtraKey,           // the endpoint runs; `key` is added with `value`
    kDuplicateKey,       // the endpoint runs; `key` appears a second time, with `value` (or its own value)
  };
  Kind kind = Kind::kStatus;
  int status = 500;
  std::string body;
  std::chrono::milliseconds delay{0};
  std::string key;
  nlohmann::json value = nlohmann::json::value_t::discarded;
  int times = -1;  // requests it applies to; -1: every request until cleared

  static Fault status_reply(int status, std::string body);
  static Fault delayed(std::chrono::milliseconds delay);
  static Fault stall_after_headers();
  static Fault close_without_answer();
  static Fault invalid_json();
  static Fault missing_key(std::string key);
  static Fault extra_key(std::string key, nlohmann::json value);
  // Without a value the key's own value is repeated.
  static Fault duplicate_key(std::string key, nlohmann::json value = nlohmann::json::value_t::discarded);
  // The same fault for the next `requests` requests only.
  Fault limited(int requests) const;
};

class FaultPlan {
 public:
  // `endpoint` as route_key names it: "POST /v1/auth/login".
  void add(const std::string& endpoint, Fault fault);
  void clear();
  std::optional<Fault> take(const std::string& endpoint);

 private:
  std::mutex mutex_;
  std::map<std::string, std::deque<Fault>> planned_;
};

// Changes a reply the endpoint produced as a body-changing fault says.
void apply_reply_fault(const Fault& fault, HttpReply& reply);

}  // namespace orvex::service
