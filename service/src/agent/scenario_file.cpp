#include "scenario_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "scenario_name.hpp"
#include "scenario_parse.hpp"
#include "platform/unique_fd.hpp"

namespace orvex::service {
namespace {

std::string errno_text(const std::string& what, int error) { return what + ": " + std::strerror(error); }

std::expected<std::string, std::string> read_limited(int fd, const std::string& shown) {
  std::string text;
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(errno_text(shown, errno));
    if (got == 0) return text;
    text.append(buffer, static_cast<std::size_t>(got));
    if (text.size() > kMaxScenarioBytes) {
      return std::unexpected(shown + ": larger than " + std::to_string(kMaxScenarioBytes) + " bytes");
    }
  }
}

}  // namespace

std::expected<std::optional<std::string>, std::string> read_scenario_file(const std::filesystem::path& folder,
                                                                         const std::string& name) {
  if (!is_safe_name(name)) return std::nullopt;
  const std::string file_name = name + ".json";
  const std::filesystem::path path = folder / file_name;
  // O_NONBLOCK: a FIFO placed in the folder must not block the open.
  const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (fd.get() < 0) {
    if (errno == ENOENT) return std::nullopt;
    return std::unexpected(errno_text(file_name, errno));
  }
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) return std::unexpected(errno_text(file_name, errno));
  if (!S_ISREG(status.st_mode)) return std::unexpected(file_name + ": not a regular file");
  std::expected<std::string, std::string> text = read_limited(fd.get(), file_name);
  if (!text) return std::unexpected(text.error());
  return std::optional<std::string>(std::move(*text));
}

}  // namespace orvex::service
