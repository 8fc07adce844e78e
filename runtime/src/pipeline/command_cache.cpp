/*
 * Remembers commands by id, so a repeated command id is served from one run. check_and_register
 * either registers a new id as running or reports one of: a conflict, a wait on the running
 * command, a stored result, or an expiry. store_result finishes the entry and wakes its waiters.
 * Under the lock, each check first sweeps finished entries older than the retention. CommandGuard
 * finishes a running entry even when the command never completes.
 */
#include "pipeline/command_cache.hpp"

#include <iterator>

#include "protocol/compact_json.hpp"
#include "text/sha256.hpp"

namespace orvex::runtime {

std::string command_fingerprint(std::string_view type, const protocol::Json& params) {
  const auto type_digest = [type](text::Sha256& digest) {
    digest.update(type);
    // The NUL separator keeps the type and the params from running together, so different splits
    // of the same text hash differently.
    digest.update(std::string_view("\0", 1));
  };
  // The compact text goes into the digest piece by piece, never whole.
  text::Sha256 digest;
  type_digest(digest);
  if (protocol::write_compact_json(params, [&digest](std::string_view piece) { digest.update(piece); }))
    return digest.hex();
  // Not serialisable: the digest covers the type alone.
  text::Sha256 type_only;
  type_digest(type_only);
  return type_only.hex();
}

CompletedCommandCache::CompletedCommandCache(std::chrono::nanoseconds retention, Clock clock)
    : retention_(retention), clock_(std::move(clock)) {}

void CompletedCommandCache::sweep(protocol::MonoInstant now) {
  while (!finish_order_.empty()) {
    const auto& [finished_at, command_id] = finish_order_.front();
    // An instant earlier than the finish time counts as age zero. With a 60 s retention and a
    // finish at 10 s, the entry survives at 70 s and expires just after.
    const auto age = now > finished_at ? now - finished_at : protocol::MonoClock::duration::zero();
    if (age <= retention_) break;
    auto it = entries_.find(command_id);
    if (it != entries_.end()) {
      auto* finished = std::get_if<Finished>(&it->second.state);
      // Only a record whose time matches the entry's finish expires it; an older record left by an
      // earlier store of the same id is just popped.
      if (finished != nullptr && finished->finished_at == finished_at) it->second.state = Expired{};
    }
    finish_order_.pop_front();
  }
}

CacheCheck CompletedCommandCache::check_and_register(std::string_view command_id,
                                                     std::string_view fingerprint,
                                                     std::string_view request_id) {
  const protocol::MonoInstant now = clock_();
  std::lock_guard lock(mutex_);
  sweep(now);
  auto it = entries_.find(std::string(command_id));
  if (it == entries_.end()) {
    CacheRegistered registered{CancelToken(),
                               std::make_shared<CurrentRequestId>(std::string(request_id))};
    entries_.emplace(std::string(command_id),
                     Entry{std::string(fingerprint),
                           Running{{}, registered.token, registered.request_id}});
    return registered;
  }
  Entry& entry = it->second;
  // A different fingerprint conflicts in every state, expired included.
  if (entry.fingerprint != fingerprint) return CacheConflict{};
  if (auto* running = std::get_if<Running>(&entry.state)) {
    // The running command's request id follows the latest repeat.
    running->request_id->set(std::string(request_id));
    auto [sender, receiver] = make_oneshot<CommandResult>();
    running->waiters.push_back(std::move(sender));
    return CacheWaiting{std::move(receiver)};
  }
  if (auto* finished = std::get_if<Finished>(&entry.state)) return CacheStored{finished->result};
  return CacheExpired{};
}

void CompletedCommandCache::store_result(std::string_view command_id, CommandResult result,
                                         protocol::MonoInstant now) {
  std::vector<Sender<CommandResult>> waiters;
  std::vector<CommandResult> copies;
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(std::string(command_id));
    if (it == entries_.end()) return;
    if (auto* running = std::get_if<Running>(&it->second.state)) {
      waiters = std::move(running->waiters);
    }
    // Copies are made under the lock because the result is moved into the entry on the next line.
    copies.assign(waiters.size(), result);  // each waiter gets its own copy
    it->second.state = Finished{std::move(result), now};
    // Instants taken on other threads may arrive slightly out of order: insert
    // at the sorted place (nearly always the end).
    auto place = finish_order_.end();
    while (place != finish_order_.begin() && std::prev(place)->first > now) --place;
    finish_order_.emplace(place, now, it->first);
  }
  // Waiters are woken after the lock is released.
  for (std::size_t i = 0; i < waiters.size(); ++i) waiters[i].send(std::move(copies[i]));
}

bool CompletedCommandCache::cancel_running(std::string_view command_id) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(std::string(command_id));
  if (it == entries_.end()) return false;
  auto* running = std::get_if<Running>(&it->second.state);
  if (running == nullptr) return false;
  running->token.cancel();
  return true;
}

void CompletedCommandCache::cancel_all_running() {
  std::lock_guard lock(mutex_);
  for (auto& [id, entry] : entries_) {
    if (auto* running = std::get_if<Running>(&entry.state)) running->token.cancel();
  }
}

CommandGuard::~CommandGuard() {
  // A guard destroyed without complete finishes its entry as interrupted, so the waiters still get
  // a result.
  if (!completed_) cache_->store_result(command_id_, CommandResult{protocol::interrupted_error(), 0});
}

void CommandGuard::complete(CommandResult result) {
  completed_ = true;
  cache_->store_result(command_id_, std::move(result));
}

}  // namespace orvex::runtime
