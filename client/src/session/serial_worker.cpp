/*
 * One thread waits on wake_ for a job or for stop and runs each job outside the lock, so post and
 * stop never wait for a running job.
 */
#include "session/serial_worker.hpp"

namespace orvex::client::session {

// thread_ is declared last, so the mutex, queue and flags exist before run starts.
SerialWorker::SerialWorker() : thread_([this] { run(); }) {}

SerialWorker::~SerialWorker() {
  stop();
  thread_.join();
}

bool SerialWorker::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
  return true;
}

void SerialWorker::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    jobs_.clear();
  }
  wake_.notify_one();
}

bool SerialWorker::idle() {
  std::lock_guard lock(mutex_);
  return done_;
}

void SerialWorker::run() {
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    // Stopping is checked before the queue, so jobs still queued are dropped.
    if (stopping_) break;
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    // The job is destroyed before relocking, so its captured state is released outside the lock.
    job = nullptr;
    lock.lock();
  }
  done_ = true;
}

}  // namespace orvex::client::session
