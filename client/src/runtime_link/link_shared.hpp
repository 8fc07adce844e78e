// What a runtime link shares with the reader threads of its children: the
// child lock, the current child record, the prompt broadcast, and the
// readers' threads (joined when the link goes).
#pragma once

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "runtime_link/child_record.hpp"
#include "runtime_link/prompt_broadcast.hpp"

namespace orvex::client::runtime_link {

struct LinkShared {
  std::mutex child_mutex;  // the child lock
  std::shared_ptr<ChildRecord> child = std::make_shared<ChildRecord>();
  PromptBroadcast prompts;

  std::mutex threads_mutex;
  std::vector<std::thread> threads;
};

}  // namespace orvex::client::runtime_link
