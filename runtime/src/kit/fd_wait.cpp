/*
 * Waits on a descriptor with the platform wait, turning a non-null CancelToken into a
 * TokenInterrupt that lives for the whole wait; a null token means no interrupt.
 */
#include "kit/fd_wait.hpp"

#include <optional>

#include "kit/token_interrupt.hpp"

namespace orvex::runtime {

FdWaitReady wait_fd_ready(int fd, const Deadline& deadline, const CancelToken* token) {
  std::optional<TokenInterrupt> interrupt;
  if (token != nullptr) interrupt.emplace(*token);
  return platform::wait_fd_ready(fd, deadline, interrupt ? &*interrupt : nullptr);
}

}  // namespace orvex::runtime
