// The single handler of UI commands. It never runs a command on the caller's
// thread: synchronous commands go to one worker thread in arrival order, so a
// hanging HTTP call never blocks the window; asynchronous ones go to a pool,
// so answers to the runtime get through while a synchronous command hangs.
#pragma once

#include <string_view>

#include "client_core.hpp"
#include "dispatch/ui_answer.hpp"
#include "dispatch/worker_pool.hpp"
#include "protocol/json.hpp"

namespace orvex::client {

inline constexpr std::size_t kAsyncThreads = 16;

class Dispatcher {
 public:
  explicit Dispatcher(ClientCore core, std::size_t async_threads = kAsyncThreads);

  // False for a name that is no command (not answered: the shell rejects it).
  // True otherwise; `respond` is then called exactly once, on a worker thread.
  bool dispatch(std::string_view name, protocol::Json args, Responder respond);

 private:
  ClientCore core_;
  WorkerPool sync_{1};
  WorkerPool async_;
};

}  // namespace orvex::client
