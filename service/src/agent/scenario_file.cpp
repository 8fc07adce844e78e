/*
 * Opens "<name>.json" in the folder without following a final symbolic link and without blocking,
 * then reads it as a regular file capped at kMaxScenarioBytes. Only a missing file means "no such
 * scenario"; every other failure becomes an error text naming the file.
 */
#include "scenario_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "scenario_name.hpp"
#include "scenario_parse.hpp"
#include "platform/read_file.hpp"
#include "platform/unique_fd.hpp"

namespace orvex::service {
namespace {

std::string errno_text(const std::string& what, int error) { return what + ": " + std::strerror(error); }

}  // namespace

std::expected<std::optional<std::string>, std::string> read_scenario_file(const std::filesystem::path& folder,
                                                                         const std::string& name) {
  // The name check keeps separators and dots out of the file name, so the path always lies
  // directly inside the folder.
  if (!is_safe_name(name)) return std::nullopt;
  const std::string file_name = name + ".json";
  const std::filesystem::path path = folder / file_name;
  // O_NONBLOCK: a FIFO placed in the folder must not block the open.
  const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (fd.get() < 0) {
    // Only ENOENT counts as absent. For example, EACCES, or ELOOP for a symbolic link under
    // O_NOFOLLOW, becomes an error.
    if (errno == ENOENT) return std::nullopt;
    return std::unexpected(errno_text(file_name, errno));
  }
  auto text = platform::read_regular_file(fd.get(), kMaxScenarioBytes);
  if (text) return std::optional<std::string>(std::move(*text));
  switch (text.error().kind) {
    case platform::ReadFault::Kind::Io: return std::unexpected(errno_text(file_name, text.error().error_number));
    case platform::ReadFault::Kind::NotRegular: return std::unexpected(file_name + ": not a regular file");
    // TooLarge leaves the switch and reaches the size message below.
    case platform::ReadFault::Kind::TooLarge: break;
  }
  return std::unexpected(file_name + ": larger than " + std::to_string(kMaxScenarioBytes) + " bytes");
}

}  // namespace orvex::service
