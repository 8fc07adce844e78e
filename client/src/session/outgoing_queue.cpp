/*
 * A bounded deque guarded by one mutex. push waits on room_ until there is space or the queue is
 * closed; pop and close signal room_. A successful push calls the on_push hook after the lock is
 * released.
 */
#include "session/outgoing_queue.hpp"

namespace orvex::client::session {

void OutgoingQueue::set_on_push(std::function<void()> on_push) {
  std::lock_guard lock(mutex_);
  on_push_ = std::move(on_push);
}

// on_push_ is copied under the lock and called after unlocking, so the callback may itself use the
// queue without deadlocking.
bool OutgoingQueue::push_locked(std::unique_lock<std::mutex>& lock, std::string message) {
  items_.push_back(std::move(message));
  auto wake = on_push_;
  lock.unlock();
  if (wake) wake();
  return true;
}

bool OutgoingQueue::push(std::string message) {
  std::unique_lock lock(mutex_);
  room_.wait(lock, [this] { return closed_ || items_.size() < capacity_; });
  if (closed_) return false;
  return push_locked(lock, std::move(message));
}

bool OutgoingQueue::try_push(std::string message) {
  std::unique_lock lock(mutex_);
  if (closed_ || items_.size() >= capacity_) return false;
  return push_locked(lock, std::move(message));
}

std::optional<std::string> OutgoingQueue::pop() {
  std::lock_guard lock(mutex_);
  if (items_.empty()) return std::nullopt;
  auto message = std::move(items_.front());
  items_.pop_front();
  room_.notify_one();
  return message;
}

bool OutgoingQueue::empty() {
  std::lock_guard lock(mutex_);
  return items_.empty();
}

void OutgoingQueue::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  // Pending messages are discarded, so the writer finds nothing left to send after close.
  items_.clear();
  room_.notify_all();
}

bool OutgoingQueue::closed() {
  std::lock_guard lock(mutex_);
  return closed_;
}

}  // namespace orvex::client::session
