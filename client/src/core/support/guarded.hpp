// Fields behind one blocking lock: every read and write goes through lock(),
// whose handle releases the lock when it goes.
#pragma once

#include <mutex>
#include <utility>

namespace orvex::client {

template <typename Fields>
class Guarded {
 public:
  class Locked {
   public:
    explicit Locked(Guarded& guarded) : hold_(guarded.mutex_), fields_(guarded.fields_) {}
    Fields* operator->() { return &fields_; }
    Fields& operator*() { return fields_; }

   private:
    std::unique_lock<std::mutex> hold_;
    Fields& fields_;
  };

  Guarded() = default;
  explicit Guarded(Fields fields) : fields_(std::move(fields)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  Locked lock() { return Locked(*this); }

 private:
  std::mutex mutex_;
  Fields fields_;
};

}  // namespace orvex::client
