// A cancel token seen as the platform's wait interrupt.
#pragma once

#include <memory>

#include "kit/cancel_token.hpp"
#include "platform/wait_interrupt.hpp"

namespace orvex::runtime {

// Lets a CancelToken act as the platform's WaitInterrupt: raised() asks the token whether it is
// cancelled, and on_raise() registers the wake callback with the token.
class TokenInterrupt final : public platform::WaitInterrupt {
 public:
  explicit TokenInterrupt(CancelToken token) : token_(std::move(token)) {}

  bool raised() const override { return token_.cancelled(); }

  std::shared_ptr<void> on_raise(std::function<void()> wake) const override {
    // The Registration is returned type-erased as shared_ptr<void>, so whoever holds that pointer
    // owns the registration.
    return std::make_shared<CancelToken::Registration>(token_.on_cancel(std::move(wake)));
  }

 private:
  CancelToken token_;
};

}  // namespace orvex::runtime
