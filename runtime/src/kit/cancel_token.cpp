/*
 * Fires a token's callbacks once, under its state mutex, and keeps registrations that remove their
 * callback by id.
 */
#include "kit/cancel_token.hpp"

namespace orvex::runtime {

void CancelToken::cancel() const {
  std::lock_guard lock(state_->mutex);
  // Only the first cancel runs the callbacks. They run with the mutex held, so a callback must not
  // call cancel, on_cancel or reset on this token.
  if (state_->fired.exchange(true, std::memory_order_acq_rel)) return;
  for (auto& [id, callback] : state_->callbacks) callback();
  state_->callbacks.clear();
}

CancelToken::Registration CancelToken::on_cancel(std::function<void()> callback) const {
  Registration registration;
  std::lock_guard lock(state_->mutex);
  // Checked under the same mutex, so a callback either gets stored before the firing loop or runs
  // here, with an empty registration returned.
  if (state_->fired.load(std::memory_order_acquire)) {
    callback();
    return registration;
  }
  registration.state_ = state_;
  registration.id_ = state_->next_id++;
  state_->callbacks.emplace(registration.id_, std::move(callback));
  return registration;
}

CancelToken::Registration& CancelToken::Registration::operator=(Registration&& other) noexcept {
  if (this != &other) {
    reset();
    state_ = std::move(other.state_);
    id_ = other.id_;
    // The moved-from registration keeps no state, so its reset does nothing.
    other.id_ = 0;
  }
  return *this;
}

void CancelToken::Registration::reset() {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    // Taking the mutex waits out any running cancel, so once reset returns the callback never
    // runs.
    state_->callbacks.erase(id_);
  }
  state_.reset();
}

}  // namespace orvex::runtime
