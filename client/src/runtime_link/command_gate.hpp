// The command gate: one command at a time on a runtime child, taken strictly
// in the order of arrival. A waiter may give up through its stop token; its
// turn is then skipped.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <stop_token>
#include <utility>

namespace orvex::client::runtime_link {

class CommandGate {
 public:
  // Held until it goes. Empty when the wait was abandoned.
  class Hold {
   public:
    Hold() = default;
    Hold(Hold&& other) noexcept : gate_(std::exchange(other.gate_, nullptr)) {}
    Hold& operator=(Hold&&) = delete;
    ~Hold() {
      if (gate_) gate_->release();
    }
    explicit operator bool() const { return gate_ != nullptr; }

   private:
    friend class CommandGate;
    explicit Hold(CommandGate* gate) : gate_(gate) {}
    CommandGate* gate_ = nullptr;
  };

  // Waits for this caller's turn; empty when `stop` was requested first.
  Hold enter(std::stop_token stop = {});

 private:
  void release();
  void advance_past_abandoned();  // with mutex_ held

  std::mutex mutex_;
  std::condition_variable_any turn_;
  std::uint64_t next_ticket_ = 0;
  std::uint64_t serving_ = 0;
  std::set<std::uint64_t> abandoned_;
};

}  // namespace orvex::client::runtime_link
