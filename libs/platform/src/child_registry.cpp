#include "platform/child_registry.hpp"

#include <csignal>
#include <cstdlib>
#include <mutex>
#include <set>

namespace orvex::platform {

namespace {

struct Registry {
  std::mutex mutex;
  std::set<pid_t> groups;
};

// Never destroyed: the sweep runs from an exit handler, after static
// destructors may have begun.
Registry& registry() {
  static Registry* instance = [] {
    auto* created = new Registry;
    std::atexit(sweep_child_groups);
    return created;
  }();
  return *instance;
}

}  // namespace

void register_child_group(pid_t pgid) {
  Registry& groups = registry();
  std::lock_guard lock(groups.mutex);
  groups.groups.insert(pgid);
}

void unregister_child_group(pid_t pgid) {
  Registry& groups = registry();
  std::lock_guard lock(groups.mutex);
  groups.groups.erase(pgid);
}

void sweep_child_groups() {
  Registry& groups = registry();
  std::lock_guard lock(groups.mutex);
  for (pid_t pgid : groups.groups) ::kill(-pgid, SIGKILL);
}

}  // namespace orvex::platform
