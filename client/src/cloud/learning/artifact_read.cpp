/*
 * Reads the head of one workspace file for an episode artifact, refusing anything that looks
 * binary and masking credentials before the text is cut.
 */
#include "cloud/learning/artifact_read.hpp"

#include "cloud/learning/secret_mask.hpp"
#include "cloud/learning/workspace_file.hpp"
#include "platform/read_file.hpp"
#include "text/truncate_chars.hpp"
#include "text/unicode.hpp"

namespace orvex::client::cloud {

std::optional<std::string> read_head_bounded(int root_fd, const std::string& relative, const ArtifactLimits& limits) {
  auto fd = open_regular_beneath(root_fd, relative, platform::BeneathLinks::Refuse);
  if (!fd) return std::nullopt;
  auto bytes = platform::read_regular_file(fd->get(), limits.max_file_bytes);
  if (!bytes) return std::nullopt;
  if (bytes->find('\0') != std::string::npos || !text::is_valid_utf8(*bytes)) return std::nullopt;
  // Masking runs on the whole text before the cut, so the character limit applies to the masked
  // form.
  const std::string masked = mask_secrets(*bytes);
  return std::string(text::truncate_chars(masked, limits.max_chars));
}

}  // namespace orvex::client::cloud
