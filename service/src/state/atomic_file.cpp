/*
 * File helpers for the persisted state. write_file_atomically hands the content to
 * platform::replace_file with mode 0600 and turns its error number into text. read_whole_file
 * reads a file to the end and returns an empty optional when the file does not exist. Both report
 * errors as "what path: reason".
 */
#include "state/atomic_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "platform/replace_file.hpp"
#include "platform/unique_fd.hpp"

namespace orvex::service {

namespace {

std::string failure(std::string_view what, const std::filesystem::path& path, int error) {
  return std::string(what) + " " + path.string() + ": " + std::strerror(error);
}

}  // namespace

std::expected<void, std::string> write_file_atomically(const std::filesystem::path& target, std::string_view content) {
  if (auto replaced = platform::replace_file(target.string(), content, 0600); !replaced)
    return std::unexpected(failure("cannot replace", target, replaced.error()));
  return {};
}

std::expected<std::optional<std::string>, std::string> read_whole_file(const std::filesystem::path& path) {
  platform::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) {
    // Only ENOENT counts as absent; every other open error is reported.
    if (errno == ENOENT) return std::optional<std::string>{};
    return std::unexpected(failure("cannot open", path, errno));
  }
  std::string content;
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    // A read interrupted by a signal is simply retried.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(failure("cannot read", path, errno));
    if (got == 0) break;
    content.append(buffer, static_cast<std::size_t>(got));
  }
  return std::optional<std::string>(std::move(content));
}

}  // namespace orvex::service
