// Blocking jobs: work spawned on the blocking pool whose result comes back
// through a one-shot channel (the job's join handle). Dropping the handle
// detaches the job: it runs on and its result is dropped.
#pragma once

#include <exception>
#include <expected>
#include <functional>
#include <string>
#include <type_traits>

#include "platform/blocking_pool.hpp"
#include "platform/oneshot.hpp"

namespace orvex::runtime {

// A job's value, or the text of why the job did not complete (it threw).
template <typename T>
using JobOutcome = std::expected<T, std::string>;

template <typename T>
using JobHandle = Receiver<JobOutcome<T>>;

template <typename Fn, typename T = std::invoke_result_t<Fn>>
JobHandle<T> spawn_blocking(Fn job, BlockingPool& pool = BlockingPool::shared()) {
  auto [sender, receiver] = make_oneshot<JobOutcome<T>>();
  pool.spawn([job = std::move(job), sender = std::move(sender)]() mutable {
    try {
      sender.send(JobOutcome<T>(job()));
    } catch (const std::exception& error) {
      sender.send(std::unexpected(std::string(error.what())));
    } catch (...) {
      sender.send(std::unexpected(std::string("job ended abnormally")));
    }
  });
  return std::move(receiver);
}

}  // namespace orvex::runtime
