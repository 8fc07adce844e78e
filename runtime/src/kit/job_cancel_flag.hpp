// JobCancelFlag: how the executor asks a running file job (write, patch,
// delete) to stop. Created false for each run; the executor keeps one
// reference and hands the job the other; the job looks at it between steps.
#pragma once

#include <atomic>
#include <memory>

namespace orvex::runtime {

class JobCancelFlag {
 public:
  JobCancelFlag() : flag_(std::make_shared<std::atomic<bool>>(false)) {}

  void set() const { flag_->store(true, std::memory_order_seq_cst); }
  bool is_set() const { return flag_->load(std::memory_order_seq_cst); }

 private:
  std::shared_ptr<std::atomic<bool>> flag_;
};

}  // namespace orvex::runtime
