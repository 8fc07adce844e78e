/*
 * Opens path objects in two steps. look_at takes a path descriptor and its fstat, and
 * open_for_reading accepts only a regular file, checks its handle against the root, then reopens
 * that same descriptor read-only.
 */
#include "commands/files/regular_file.hpp"

#include <fcntl.h>

#include <cerrno>

#include "messages/runtime_messages.hpp"
#include "workspace/handle_checks.hpp"

namespace orvex::runtime {

platform::OsResult<PathObject> look_at(const std::string& path, FinalLink link) {
  // NoFollow adds O_NOFOLLOW, so a final link is looked at itself rather than its target.
  auto fd = platform::open_path_fd(path, link == FinalLink::NoFollow ? O_NOFOLLOW : 0);
  if (!fd) return std::unexpected(fd.error());
  PathObject object{std::move(*fd), {}};
  if (::fstat(object.fd.get(), &object.info) != 0) return std::unexpected(errno);
  return object;
}

protocol::Result<platform::UniqueFd> open_for_reading(std::string_view root, const PathObject& object,
                                  std::string_view display) {
  if (!S_ISREG(object.info.st_mode)) return fail(not_regular_file_error(display));
  if (auto checked = check_handle_path(root, object.fd.get()); !checked) {
    return fail(std::move(checked.error()));
  }
  // The checked descriptor is reopened rather than the path, so the file read is the one that was
  // judged and checked.
  auto readable = platform::reopen_fd(object.fd.get(), O_RDONLY);
  if (!readable) return fail(open_error(display, readable.error()));
  return std::move(*readable);
}

protocol::RuntimeError not_regular_file_error(std::string_view display) {
  return protocol::with_detail(
      protocol::invalid_request("not_a_regular_file", messages::not_a_regular_file(display)),
      "path", display);
}

protocol::RuntimeError is_directory_error(std::string message, std::string_view display) {
  return protocol::with_detail(protocol::invalid_request("is_directory", std::move(message)), "path", display);
}

}  // namespace orvex::runtime
