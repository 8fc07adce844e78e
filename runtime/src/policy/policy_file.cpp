// Finding and reading the workspace's policy file. Nothing is ever created
// or written here.
#include "policy/policy_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "policy/policy_errors.hpp"
#include "platform/read_file.hpp"
#include "platform/unique_fd.hpp"

namespace orvex::runtime {

namespace {

// A missing file, or a missing folder on the way (including a non-folder
// where `.orvex` should be).
bool is_missing(int error_number) { return error_number == ENOENT || error_number == ENOTDIR; }

protocol::Result<std::optional<std::string>> open_failure(int error_number) {
  if (is_missing(error_number)) return std::nullopt;
  return fail(policy_read_failed(protocol::os_error_text(error_number)));
}

protocol::Result<std::string> read_all(int fd) {
  auto text = platform::read_regular_file(fd);
  if (text) return std::move(*text);
  const platform::ReadFault fault = text.error();
  if (fault.kind == platform::ReadFault::Kind::NotRegular && fault.error_number == 0)
    return fail(policy_read_failed("not a regular file"));
  return fail(policy_read_failed(protocol::os_error_text(fault.error_number)));
}

// The bytes of the policy file below `root`; nothing when it is missing. The
// last component is opened without following a link, and without blocking
// on a FIFO, which is then refused as not a regular file.
protocol::Result<std::optional<std::string>> read_policy_bytes(const std::filesystem::path& root) {
  const platform::UniqueFd root_fd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!root_fd.valid()) return open_failure(errno);
  const platform::UniqueFd fd(::openat(root_fd.get(), kPolicyFileRelativePath,
                                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) return open_failure(errno);
  auto text = read_all(fd.get());
  if (!text) return fail(std::move(text.error()));
  return std::move(*text);
}

}  // namespace

protocol::Result<std::optional<PolicyFile>> read_policy(const std::filesystem::path& root) {
  auto bytes = read_policy_bytes(root);
  if (!bytes) return fail(std::move(bytes.error()));
  if (!*bytes) return std::nullopt;
  auto file = parse_policy_text(**bytes);
  if (!file) return fail(std::move(file.error()));
  return std::move(*file);
}

protocol::Result<LoadedPolicy> load_policy(const std::filesystem::path& root,
                                 const PermissionDefaults& defaults) {
  auto file = read_policy(root);
  if (!file) return fail(std::move(file.error()));
  if (!*file) return LoadedPolicy{defaults, {}};
  return apply_policy_file(**file, defaults);
}

}  // namespace orvex::runtime
