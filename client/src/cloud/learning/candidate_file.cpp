/*
 * Reads one whole workspace file for a learning candidate's draft. The path is checked twice:
 * first by its text, then by opening it beneath a descriptor of the canonical workspace root,
 * which lets a link through only while it stays inside. Each failure of the open and the read is
 * mapped to one of the user texts the header lists.
 */
#include "cloud/learning/candidate_file.hpp"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "cloud/learning/path_forms.hpp"
#include "cloud/learning/workspace_file.hpp"
#include "platform/fd_path.hpp"
#include "platform/read_file.hpp"
#include "text/unicode.hpp"

namespace orvex::client::cloud {
namespace {

std::string system_text(int error_number) { return std::strerror(error_number); }

}  // namespace

std::expected<std::string, std::string> read_candidate_file(AppState& state, const std::string& relative_path,
                                                            const CandidateFileLimits& limits) {
  const std::string_view trimmed = text::trim_unicode_white_space(relative_path);
  if (trimmed.empty()) return std::unexpected("candidate file path is empty");
  if (!stays_inside_by_text(trimmed)) return std::unexpected(std::string(kCandidatePathOutside));
  // The lock lives only for this statement; the workspace path is copied so no file work runs
  // under the state lock.
  const auto workspace = state.lock()->workspace_path;
  if (!workspace) return std::unexpected("workspace required");

  auto root = platform::canonical_path(*workspace);
  if (!root) return std::unexpected(system_text(root.error()));
  platform::UniqueFd root_fd(::open(root->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
  if (!root_fd) return std::unexpected(system_text(errno));

  auto fd = open_regular_beneath(root_fd.get(), with_forward_slashes(trimmed), platform::BeneathLinks::Inside);
  if (!fd) {
    // EXDEV marks a link that leaves the workspace, and an error number of zero marks an entry
    // that is no regular file.
    if (fd.error().error_number == EXDEV) return std::unexpected(std::string(kCandidatePathOutside));
    if (fd.error().error_number == 0) return std::unexpected("candidate file path is not a file");
    return std::unexpected(system_text(fd.error().error_number));
  }
  auto bytes = platform::read_regular_file(fd->get(), limits.max_bytes);
  if (!bytes) {
    if (bytes.error().kind == platform::ReadFault::Kind::TooLarge) return std::unexpected("file too large");
    if (bytes.error().kind == platform::ReadFault::Kind::NotRegular) {
      return std::unexpected("candidate file path is not a file");
    }
    return std::unexpected(system_text(bytes.error().error_number));
  }
  if (!text::is_valid_utf8(*bytes)) return std::unexpected("stream did not contain valid UTF-8");
  return std::move(*bytes);
}

}  // namespace orvex::client::cloud
