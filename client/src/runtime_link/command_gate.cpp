/*
 * Serves callers by ticket: each enter takes the next ticket and waits until serving_ reaches it.
 */
#include "runtime_link/command_gate.hpp"

namespace orvex::client::runtime_link {

CommandGate::Hold CommandGate::enter(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  const std::uint64_t ticket = next_ticket_++;
  const bool mine = turn_.wait(lock, stop, [&] { return serving_ == ticket; });
  if (mine) return Hold(this);
  // Skipped later: with 3 and 4 abandoned while 2 is held, releasing 2 moves serving_ from 3
  // straight to 5.
  abandoned_.insert(ticket);
  advance_past_abandoned();
  lock.unlock();
  // Wakes every waiter so the one whose ticket serving_ now equals can proceed.
  turn_.notify_all();
  return Hold();
}

void CommandGate::release() {
  {
    std::lock_guard lock(mutex_);
    ++serving_;
    advance_past_abandoned();
  }
  turn_.notify_all();
}

void CommandGate::advance_past_abandoned() {
  while (!abandoned_.empty() && *abandoned_.begin() == serving_) {
    abandoned_.erase(abandoned_.begin());
    ++serving_;
  }
}

}  // namespace orvex::client::runtime_link
