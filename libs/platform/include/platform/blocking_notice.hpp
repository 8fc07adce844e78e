// BlockingNotice: marks the span in which one of this library's waits may
// block its thread. A program whose thread pool counts blocked threads
// installs a hook once; the hook runs on the waiting thread, entering before
// the wait and leaving after it.
#pragma once

namespace orvex::platform {

using BlockingHook = void (*)(bool entering);

// Installs `hook` (null: none) for every later wait.
void set_blocking_hook(BlockingHook hook);

class BlockingNotice {
 public:
  BlockingNotice();
  ~BlockingNotice();
  BlockingNotice(const BlockingNotice&) = delete;
  BlockingNotice& operator=(const BlockingNotice&) = delete;

 private:
  BlockingHook hook_;
};

}  // namespace orvex::platform
