// WaitInterrupt: what the platform's waits watch besides their descriptor and
// deadline. The program implements it over its own cancellation (the runtime
// over its cancel tokens), so this library needs none of its own.
#pragma once

#include <functional>
#include <memory>

namespace orvex::platform {

class WaitInterrupt {
 public:
  virtual ~WaitInterrupt() = default;

  // Whether the interrupt has been raised; once raised it stays raised.
  virtual bool raised() const = 0;

  // Calls `wake` once the interrupt is raised (at once when it already is),
  // on the raising thread. Destroying the returned handle ends the watch:
  // after that `wake` is not running and never runs.
  virtual std::shared_ptr<void> on_raise(std::function<void()> wake) const = 0;
};

}  // namespace orvex::platform
