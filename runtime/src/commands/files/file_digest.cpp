#include "commands/files/file_digest.hpp"

#include <cerrno>

#include "commands/files/file_scan.hpp"
#include "commands/files/regular_file.hpp"
#include "commands/command_support/file_failures.hpp"
#include "messages/runtime_messages.hpp"
#include "workspace/handle_checks.hpp"

namespace orvex::runtime {

namespace {

protocol::Result<ExistingTarget> hash_regular(std::string_view root, const PathObject& object,
                                    std::string_view display) {
  auto fd = open_for_reading(root, object, display);
  if (!fd) return fail(std::move(fd.error()));
  auto scan = scan_file(fd->get(), display, 0);
  if (!scan) return fail(std::move(scan.error()));
  return ExistingTarget{true, std::move(scan->sha256), object.info.st_mode & 0777};
}

// A link that leads to nothing a read could open: missing, a loop, or a path
// through something that is not a folder.
bool leads_nowhere(int error_number) {
  return error_number == ENOENT || error_number == ENOTDIR || error_number == ELOOP;
}

// A final link: the digest is the one a read of the path reports, that is of
// the regular file the link leads to when it lies inside the workspace.
protocol::Result<ExistingTarget> inspect_link(std::string_view root, const std::string& absolute,
                                    std::string_view display) {
  const ExistingTarget without_digest{true, std::nullopt, std::nullopt};
  auto target = look_at(absolute, FinalLink::Follow);
  if (!target) {
    if (leads_nowhere(target.error())) return without_digest;
    return fail(io_error(display, target.error()));
  }
  if (!S_ISREG(target->info.st_mode)) return without_digest;
  if (!check_handle_path(root, target->fd.get())) return without_digest;
  return hash_regular(root, *target, display);
}

}  // namespace

protocol::Result<ExistingTarget> inspect_write_target(std::string_view root, const std::string& absolute,
                                            std::string_view display) {
  auto object = look_at(absolute, FinalLink::NoFollow);
  if (!object) {
    if (object.error() == ENOENT) return ExistingTarget{};
    return fail(io_error(display, object.error()));
  }
  const mode_t type = object->info.st_mode;
  if (S_ISDIR(type)) {
    return fail(is_directory_error(messages::directory_not_file(display), display));
  }
  if (auto checked = check_handle_path(root, object->fd.get()); !checked) {
    return fail(std::move(checked.error()));
  }
  if (S_ISLNK(type)) return inspect_link(root, absolute, display);
  if (S_ISREG(type)) return hash_regular(root, *object, display);
  return fail(not_regular_file_error(display));
}

}  // namespace orvex::runtime
