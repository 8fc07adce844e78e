// The steps of a delete job at which a caller may look in (tests use this to
// set the cancel flag or change the tree at a precise moment).
#pragma once

#include <functional>
#include <string>

namespace orvex::runtime {

enum class DeleteStep {
  TargetExamined,  // the target's own attributes were read
  TargetOpened,    // the target was opened and its descriptor checked
  CheckFolder,     // the checking walk is about to open and list a folder
  TreeChecked,     // the checking walk found nothing to refuse
  RemoveFolder,    // the removal is about to open a folder below the target
};

// Called with the step and the absolute path it concerns.
using DeleteStepHook = std::function<void(DeleteStep step, const std::string& path)>;

inline void notify(const DeleteStepHook& hook, DeleteStep step, const std::string& path) {
  if (hook) hook(step, path);
}

}  // namespace orvex::runtime
