// Blocking jobs: work spawned on the blocking pool whose result comes back
// through a one-shot channel (the job's join handle). Dropping the handle
// detaches the job: it runs on and its result is dropped, and the pool counts
// it as blocked until it ends, so a job that never returns never starves the
// pool.
#pragma once

#include <atomic>
#include <exception>
#include <expected>
#include <functional>
#include <string>
#include <type_traits>

#include "kit/blocking_pool.hpp"
#include "kit/oneshot.hpp"

namespace orvex::runtime {

// A job's value, or the text of why the job did not complete (it threw).
template <typename T>
using JobOutcome = std::expected<T, std::string>;

template <typename T>
using JobHandle = Receiver<JobOutcome<T>>;

// Runs `job` here: its value, or the text of the exception it threw.
template <typename Fn, typename T = std::invoke_result_t<Fn&>>
JobOutcome<T> run_job(Fn& job) {
  try {
    return JobOutcome<T>(job());
  } catch (const std::exception& error) {
    return std::unexpected(std::string(error.what()));
  } catch (...) {
    return std::unexpected(std::string("job ended abnormally"));
  }
}

namespace blocking_job_detail {

// Whether a detached job is counted as blocked: the handle's drop and the
// job's end race for it.
enum Stage : int { kRunning, kAbandoned, kEnded };

// Counts the job as blocked when its handle is dropped while it runs.
template <typename T>
void watch_abandon(Receiver<T>& receiver, BlockingPool& pool,
                          const std::shared_ptr<std::atomic<int>>& stage) {
  receiver.on_abandon([&pool, stage] {
    int running = kRunning;
    if (stage->compare_exchange_strong(running, kAbandoned)) pool.add_blocked();
  });
}

inline void job_ended(BlockingPool& pool, std::atomic<int>& stage) {
  if (stage.exchange(kEnded) == kAbandoned) pool.remove_blocked();
}

}  // namespace blocking_job_detail

template <typename Fn, typename T = std::invoke_result_t<Fn>>
JobHandle<T> spawn_blocking(Fn job, BlockingPool& pool = BlockingPool::shared()) {
  auto [sender, receiver] = make_oneshot<JobOutcome<T>>();
  auto stage = std::make_shared<std::atomic<int>>(blocking_job_detail::kRunning);
  blocking_job_detail::watch_abandon(receiver, pool, stage);
  pool.spawn([job = std::move(job), sender = std::move(sender), &pool, stage]() mutable {
    sender.send(run_job(job));
    blocking_job_detail::job_ended(pool, *stage);
  });
  return std::move(receiver);
}

}  // namespace orvex::runtime
