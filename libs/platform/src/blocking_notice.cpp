#include "platform/blocking_notice.hpp"

#include <atomic>

namespace orvex::platform {

namespace {

std::atomic<BlockingHook> installed_hook{nullptr};

}  // namespace

void set_blocking_hook(BlockingHook hook) { installed_hook.store(hook, std::memory_order_release); }

// The hook read on entering is the one called on leaving, so a hook
// installed meanwhile never sees an unpaired call.
BlockingNotice::BlockingNotice() : hook_(installed_hook.load(std::memory_order_acquire)) {
  if (hook_ != nullptr) hook_(true);
}

BlockingNotice::~BlockingNotice() {
  if (hook_ != nullptr) hook_(false);
}

}  // namespace orvex::platform
