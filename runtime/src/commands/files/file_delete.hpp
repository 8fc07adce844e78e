// file.delete: removes one file, one link (as the link) or, with `recursive`,
// one folder with everything below it, always inside the workspace.
#pragma once

#include <string>
#include <string_view>

#include "protocol/json.hpp"
#include "commands/files/delete_steps.hpp"
#include "kit/job_cancel_flag.hpp"
#include "protocol/runtime_error.hpp"

namespace orvex::runtime {

struct DeleteResult {
  std::string path;     // the display path of the target
  bool deleted = true;  // a delete that did not happen is an error instead

  bool operator==(const DeleteResult&) const = default;
};

// {"deleted": bool, "path": text}.
protocol::Json to_json(const DeleteResult& result);

// The blocking job. `absolute` and `display` come from the resolved path,
// `root` is the canonical workspace root. A folder is first walked in full
// (nothing is removed when any entry is protected), then removed. The
// cancel flag is read on entry and right before a removal starts; a removal
// that has started runs to its end. `hook` observes the steps.
protocol::Result<DeleteResult> delete_file(const std::string& absolute, std::string_view display,
                                 std::string_view root, bool recursive,
                                 const JobCancelFlag& cancel_flag,
                                 const DeleteStepHook& hook = {});

}  // namespace orvex::runtime
