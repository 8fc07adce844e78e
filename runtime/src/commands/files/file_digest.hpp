// What stands at a write target before it is replaced, and the digest that a
// read of the same path reports, which `expected_sha256` is compared with.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "protocol/runtime_error.hpp"

namespace orvex::runtime {

struct ExistingTarget {
  // Something is there: a regular file or a link of any kind.
  bool exists = false;
  // The digest a read of the path reports: the file's content, or for a link
  // the content of the regular file it leads to inside the workspace. None
  // when nothing is there or the link leads nowhere a read would accept.
  std::optional<std::string> sha256;
  // Permission bits (0777) of the file that was hashed.
  std::optional<mode_t> mode;
};

// Looks at `absolute` without following a final link. A folder fails with
// is_directory, a FIFO, socket or device with not_a_regular_file; a regular
// file (or the file behind a link) is hashed through the descriptor that
// fstat judged.
protocol::Result<ExistingTarget> inspect_write_target(std::string_view root, const std::string& absolute,
                                            std::string_view display);

}  // namespace orvex::runtime
