/*
 * Builds faults through named constructors and keeps a queue of them per endpoint key under one
 * mutex. take hands out a copy of the front fault. A limited fault counts down and leaves the
 * queue at zero, while one with times -1 stays at the front until clear. A fault added behind an
 * unlimited one therefore never comes up. apply_reply_fault rewrites the delivery or body of a
 * reply the endpoint already produced.
 */
#include "faults/fault_plan.hpp"

#include "protocol/json_reader.hpp"

namespace orvex::service {

using Json = nlohmann::json;

Fault Fault::status_reply(int status, std::string body) {
  Fault fault;
  fault.kind = Kind::kStatus;
  fault.status = status;
  fault.body = std::move(body);
  return fault;
}

Fault Fault::delayed(std::chrono::milliseconds delay) {
  Fault fault;
  fault.kind = Kind::kDelay;
  fault.delay = delay;
  return fault;
}

Fault Fault::stall_after_headers() {
  Fault fault;
  fault.kind = Kind::kStallAfterHeaders;
  return fault;
}

Fault Fault::close_without_answer() {
  Fault fault;
  fault.kind = Kind::kCloseWithoutAnswer;
  return fault;
}

Fault Fault::invalid_json() {
  Fault fault;
  fault.kind = Kind::kInvalidJson;
  return fault;
}

Fault Fault::missing_key(std::string key) {
  Fault fault;
  fault.kind = Kind::kMissingKey;
  fault.key = std::move(key);
  return fault;
}

Fault Fault::extra_key(std::string key, Json value) {
  Fault fault;
  fault.kind = Kind::kExtraKey;
  fault.key = std::move(key);
  fault.value = std::move(value);
  return fault;
}

Fault Fault::duplicate_key(std::string key, Json value) {
  // Built as an extra-key fault whose kind is then changed, so key and value are set the same way.
  Fault fault = extra_key(std::move(key), std::move(value));
  fault.kind = Kind::kDuplicateKey;
  return fault;
}

// Returns a changed copy, leaving this fault as it was.
Fault Fault::limited(int requests) const {
  Fault fault = *this;
  fault.times = requests;
  return fault;
}

void FaultPlan::add(const std::string& endpoint, Fault fault) {
  std::lock_guard lock(mutex_);
  planned_[endpoint].push_back(std::move(fault));
}

void FaultPlan::clear() {
  std::lock_guard lock(mutex_);
  planned_.clear();
}

std::optional<Fault> FaultPlan::take(const std::string& endpoint) {
  std::lock_guard lock(mutex_);
  auto found = planned_.find(endpoint);
  if (found == planned_.end() || found->second.empty()) return std::nullopt;
  Fault& first = found->second.front();
  Fault taken = first;
  // Only a positive count is decremented. With limited(2) the fault is returned by two takes and
  // popped on the second. A count of zero or below leaves it at the front for good.
  if (first.times > 0 && --first.times == 0) found->second.pop_front();
  return taken;
}

namespace {

// Compact output. Invalid UTF-8 is replaced instead of throwing.
std::string dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// The reply body as an object, when it is one.
std::optional<Json> body_object(const HttpReply& reply) {
  // A body that does not parse as a JSON object yields none, so the key faults leave such a reply
  // unchanged.
  auto parsed = protocol::read_json(reply.body, 512);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return std::move(*parsed);
}

// Written as text because a JSON object cannot hold a key twice. {"a":1} with key a and value 2
// gives {"a":1,"a":2}, and {} gives {"a":2}.
std::string with_duplicate(const Json& object, const std::string& key, const Json& value) {
  std::string text = dump(object);
  text.pop_back();  // the closing brace
  if (!object.empty()) text += ',';
  text += dump(Json(key));
  text += ':';
  text += dump(value);
  text += '}';
  return text;
}

}  // namespace

void apply_reply_fault(const Fault& fault, HttpReply& reply) {
  using Kind = Fault::Kind;
  switch (fault.kind) {
    case Kind::kDelay:
      reply.delay = fault.delay;
      return;
    case Kind::kStallAfterHeaders:
      reply.delivery = Delivery::kStallAfterHeaders;
      return;
    case Kind::kInvalidJson:
      // Drops the last character, so {"ok":true} becomes {"ok":true. An empty body becomes "{".
      reply.body = reply.body.empty() ? "{" : reply.body.substr(0, reply.body.size() - 1);
      return;
    case Kind::kMissingKey:
    case Kind::kExtraKey:
    case Kind::kDuplicateKey: {
      auto object = body_object(reply);
      if (!object) return;
      if (fault.kind == Kind::kMissingKey) {
        object->erase(fault.key);
        reply.body = dump(*object);
      } else if (fault.kind == Kind::kExtraKey) {
        (*object)[fault.key] = fault.value.is_discarded() ? Json("extra") : fault.value;
        reply.body = dump(*object);
      } else {
        // The repeated value is the fault's own, else the key's current value, else null when the
        // key is absent.
        Json second = !fault.value.is_discarded() ? fault.value
                      : object->contains(fault.key) ? (*object)[fault.key]
                                                    : Json(nullptr);
        reply.body = with_duplicate(*object, fault.key, second);
      }
      return;
    }
    case Kind::kStatus:
    case Kind::kCloseWithoutAnswer:
      return;  // decided before the endpoint runs
  }
}

}  // namespace orvex::service
