// One-shot channel: one value travels from a Sender to a Receiver once.
//
// Dropping the Sender without sending closes the channel; dropping the
// Receiver makes later sends fail (the value is dropped). The receiver waits
// against a deadline and a CancelToken at once (see wait()).
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <utility>
#include <variant>

#include "kit/blocking_pool.hpp"
#include "kit/cancel_token.hpp"
#include "kit/deadline.hpp"

namespace orvex::runtime {

namespace oneshot_detail {

template <typename T>
struct State {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<T> value;
  bool sender_alive = true;
  bool receiver_alive = true;
  bool cancel_seen = false;  // set by a cancel callback, to wake the waiter
  std::function<void()> on_abandon;  // run when the receiver leaves before the sender
};

// Picks one of two branches that are ready at the same moment, at random.
inline bool coin_flip() {
  thread_local std::minstd_rand generator{std::random_device{}()};
  return (generator() & 1U) != 0;
}

}  // namespace oneshot_detail

template <typename T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<oneshot_detail::State<T>> state) : state_(std::move(state)) {}
  Sender(Sender&&) noexcept = default;
  Sender& operator=(Sender&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~Sender() { close(); }

  // Delivers the value; false (value dropped) when the receiver is gone or a
  // value was already sent.
  bool send(T value) {
    if (!state_) return false;
    std::shared_ptr<oneshot_detail::State<T>> state = std::move(state_);
    std::lock_guard lock(state->mutex);
    state->sender_alive = false;
    if (!state->receiver_alive) {
      state->ready.notify_all();
      return false;
    }
    state->value.emplace(std::move(value));
    state->ready.notify_all();
    return true;
  }

  bool receiver_alive() const {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    return state_->receiver_alive;
  }

 private:
  void close() {
    if (!state_) return;
    std::shared_ptr<oneshot_detail::State<T>> state = std::move(state_);
    std::lock_guard lock(state->mutex);
    state->sender_alive = false;
    state->ready.notify_all();
  }
  std::shared_ptr<oneshot_detail::State<T>> state_;
};

struct Closed {};
struct TimedOut {};
struct Cancelled {};

template <typename T>
using WaitResult = std::variant<T, Closed, TimedOut, Cancelled>;

template <typename T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<oneshot_detail::State<T>> state) : state_(std::move(state)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~Receiver() { release(); }

  // Waits for the value, the sender's end, the deadline or the token. On a
  // thread of the blocking pool the wait counts as blocked.
  WaitResult<T> wait(const Deadline& deadline = std::nullopt,
                     const CancelToken* token = nullptr) {
    const BlockingPool::BlockedScope blocked;
    CancelToken::Registration registration;
    if (token != nullptr) {
      std::weak_ptr<oneshot_detail::State<T>> weak = state_;
      registration = token->on_cancel([weak] {
        if (auto state = weak.lock()) {
          std::lock_guard lock(state->mutex);
          state->cancel_seen = true;
          state->ready.notify_all();
        }
      });
    }
    std::unique_lock lock(state_->mutex);
    const auto done = [&] {
      return state_->value.has_value() || !state_->sender_alive ||
             (token != nullptr && token->cancelled());
    };
    if (deadline) {
      state_->ready.wait_until(lock, *deadline, done);
    } else {
      state_->ready.wait(lock, done);
    }
    // Two branches: the value under the deadline (a delivered value wins over
    // a deadline that passed at the same moment), and the token. When both are
    // ready, one wins at random.
    const bool delivered = state_->value.has_value() || !state_->sender_alive;
    const bool cancelled = token != nullptr && token->cancelled();
    const bool first_ready = delivered || deadline_passed(deadline);
    if (cancelled && (!first_ready || oneshot_detail::coin_flip())) return Cancelled{};
    if (!delivered) return TimedOut{};
    if (!state_->value) return Closed{};
    T value = std::move(*state_->value);
    state_->value.reset();
    return WaitResult<T>(std::in_place_index<0>, std::move(value));
  }

  // `action` runs once if this receiver is dropped while the sender is still
  // alive, that is while the value is still being made.
  void on_abandon(std::function<void()> action) {
    std::lock_guard lock(state_->mutex);
    state_->on_abandon = std::move(action);
  }

  // The value if it is already there, without waiting.
  std::optional<T> try_take() {
    std::lock_guard lock(state_->mutex);
    if (!state_->value) return std::nullopt;
    std::optional<T> value = std::move(state_->value);
    state_->value.reset();
    return value;
  }

 private:
  void release() {
    if (!state_) return;
    std::shared_ptr<oneshot_detail::State<T>> state = std::move(state_);
    std::function<void()> abandoned;
    {
      std::lock_guard lock(state->mutex);
      state->receiver_alive = false;
      state->value.reset();
      if (state->sender_alive) abandoned = std::move(state->on_abandon);
    }
    if (abandoned) abandoned();
  }
  std::shared_ptr<oneshot_detail::State<T>> state_;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> make_oneshot() {
  auto state = std::make_shared<oneshot_detail::State<T>>();
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace orvex::runtime
