/*
 * Runs a job to its end on a new pthread with a requested stack size, and waits for it.
 * run_with_stack hands run_job a StackJob that points at the job and carries back any exception,
 * which the caller rethrows after the join.
 */
#include "policy/run_with_stack.hpp"

#include <pthread.h>

#include <exception>

namespace orvex::runtime {

namespace {

struct StackJob {
  const std::function<void()>* job;
  std::exception_ptr failure;
};

void* run_job(void* argument) {
  auto* work = static_cast<StackJob*>(argument);
  try {
    (*work->job)();
  } catch (...) {
    work->failure = std::current_exception();
  }
  return nullptr;
}

}  // namespace

bool run_with_stack(std::size_t stack_bytes, const std::function<void()>& job) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  StackJob work{&job, nullptr};
  pthread_t thread;
  const bool started = pthread_attr_setstacksize(&attributes, stack_bytes) == 0 &&
                       pthread_create(&thread, &attributes, run_job, &work) == 0;
  // The attributes are freed whether or not the thread started; a failed start returns false and
  // the job never ran.
  pthread_attr_destroy(&attributes);
  if (!started) return false;
  pthread_join(thread, nullptr);
  if (work.failure) std::rethrow_exception(work.failure);
  return true;
}

}  // namespace orvex::runtime
