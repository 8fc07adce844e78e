// Reading one workspace file for an episode artifact.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace orvex::client::cloud {

struct ArtifactLimits {
  std::size_t max_chars = 4000;
  // Larger files are passed over: the checks below need every byte.
  std::size_t max_file_bytes = 1 << 20;
};

// The text of the regular file `relative` below `root_fd` (no link on the
// way, never a FIFO or device opened blocking), with credentials masked and
// cut to `max_chars` characters; none when the file cannot be read, is too
// large, holds a zero byte or is not valid UTF-8.
std::optional<std::string> read_head_bounded(int root_fd, const std::string& relative,
                                             const ArtifactLimits& limits = {});

}  // namespace orvex::client::cloud
