// A one-shot channel between two threads: the sender completes it once, the
// receiver waits for the value until a deadline. A sender dropped without a
// value wakes the receiver with nothing.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace orvex::client::runtime_link {

template <typename T>
class OneShot {
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<T> value;
    bool sender_gone = false;
  };

 public:
  class Sender {
   public:
    explicit Sender(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&& other) noexcept {
      if (this != &other) {
        drop();
        shared_ = std::move(other.shared_);
      }
      return *this;
    }
    ~Sender() { drop(); }

    // Completes the channel; a receiver that has gone simply never reads it.
    void send(T value) {
      if (!shared_) return;
      {
        std::lock_guard lock(shared_->mutex);
        shared_->value = std::move(value);
        shared_->sender_gone = true;
      }
      shared_->changed.notify_all();
      shared_.reset();
    }

   private:
    void drop() {
      if (!shared_) return;
      {
        std::lock_guard lock(shared_->mutex);
        shared_->sender_gone = true;
      }
      shared_->changed.notify_all();
      shared_.reset();
    }
    std::shared_ptr<Shared> shared_;
  };

  enum class Outcome { Value, SenderDropped, DeadlinePassed };

  class Receiver {
   public:
    explicit Receiver(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

    // Waits until a value comes, the sender goes or `deadline` passes.
    Outcome wait_until(std::chrono::steady_clock::time_point deadline, std::optional<T>& out) {
      std::unique_lock lock(shared_->mutex);
      shared_->changed.wait_until(lock, deadline, [&] { return shared_->sender_gone; });
      if (shared_->value) {
        out = std::move(shared_->value);
        shared_->value.reset();
        return Outcome::Value;
      }
      return shared_->sender_gone ? Outcome::SenderDropped : Outcome::DeadlinePassed;
    }

   private:
    std::shared_ptr<Shared> shared_;
  };

  static std::pair<Sender, Receiver> make() {
    auto shared = std::make_shared<Shared>();
    return {Sender(shared), Receiver(shared)};
  }
};

}  // namespace orvex::client::runtime_link
