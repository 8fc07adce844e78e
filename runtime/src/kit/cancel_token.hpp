// CancelToken: a shared flag that many handles watch and any holder may fire.
// Firing is sticky; callbacks registered with on_cancel() run once, on the
// firing thread (or at once when the token has already fired).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace orvex::runtime {

struct CancelTokenState {
  std::atomic<bool> fired{false};
  std::mutex mutex;  // guards callbacks and next_id; held while callbacks run
  std::map<std::uint64_t, std::function<void()>> callbacks;
  std::uint64_t next_id = 1;
};

class CancelToken {
 public:
  CancelToken() : state_(std::make_shared<State>()) {}

  void cancel() const;
  bool cancelled() const { return state_->fired.load(std::memory_order_acquire); }

  // Unregisters its callback when destroyed; after that the callback is not
  // running and never runs again.
  class Registration {
   public:
    Registration() = default;
    Registration(Registration&& other) noexcept { *this = std::move(other); }
    Registration& operator=(Registration&& other) noexcept;
    ~Registration() { reset(); }
    void reset();

   private:
    friend class CancelToken;
    std::shared_ptr<CancelTokenState> state_;
    std::uint64_t id_ = 0;
  };

  Registration on_cancel(std::function<void()> callback) const;

  bool same_as(const CancelToken& other) const { return state_ == other.state_; }

 private:
  using State = CancelTokenState;
  std::shared_ptr<State> state_;
};

}  // namespace orvex::runtime
