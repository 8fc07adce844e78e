// One thread running jobs one after the other in the order posted. stop()
// lets the running job finish and drops the rest; the destructor joins.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace orvex::client::session {

class SerialWorker {
 public:
  SerialWorker();
  ~SerialWorker();
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  // False once stopped; the job is then dropped.
  bool post(std::function<void()> job);
  void stop();
  // True when stopped and no job runs any longer.
  bool idle();

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace orvex::client::session
