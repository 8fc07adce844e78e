/*
 * Deletes a path inside the workspace root. It reads the object's own attributes, refuses a folder
 * unless recursive is set, and opens the target through the workspace checks before removing it. A
 * folder must still be the examined object, passes the tree check, and is then removed contents
 * first. Each stage reports to the optional step hook. The cancel flag is last checked just before
 * removal starts, so a later cancel does not stop the removal.
 */
#include "managers/file_delete.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "managers/delete_tree_check.hpp"
#include "managers/delete_tree_removal.hpp"
#include "params/file_failures.hpp"
#include "workspace/handle_checks.hpp"

namespace orvex::runtime {

namespace {

struct DeleteJob {
  const std::string& absolute;
  std::string_view display;
  std::string_view root;
  const JobCancelFlag& cancel_flag;
  const DeleteStepHook& hook;
};

// True when `fd` is the object whose attributes were read as `examined`.
bool same_object(int fd, const struct stat& examined) {
  struct stat opened {};
  return ::fstat(fd, &opened) == 0 && opened.st_dev == examined.st_dev &&
         opened.st_ino == examined.st_ino;
}

Status delete_folder(const DeleteJob& job, const struct stat& examined) {
  auto fd = open_checked(job.root, job.absolute, job.display, OpenMode::Folder);
  if (!fd) return fail(std::move(fd.error()));
  if (auto checked = check_handle_path(job.root, fd->get()); !checked) {
    return fail(std::move(checked.error()));
  }
  // Opening a folder follows a link: if the name was swapped for one since it
  // was examined, the descriptor is another folder, which must not be emptied.
  if (!same_object(fd->get(), examined)) return fail(io_error(job.display, EAGAIN));
  notify(job.hook, DeleteStep::TargetOpened, job.absolute);
  if (auto checked = check_delete_tree(fd->get(), job.absolute, job.root, job.hook); !checked) {
    return checked;
  }
  notify(job.hook, DeleteStep::TreeChecked, job.absolute);
  // This is the last cancel point; remove_tree runs to completion or failure once started.
  if (job.cancel_flag.is_set()) return fail(cancelled_error());
  if (auto removed = remove_tree(fd->get(), job.absolute, job.hook); !removed) {
    return fail(io_error(job.display, removed.error()));
  }
  return {};
}

// A file, a link of any kind or another non-folder object: the object itself
// is opened and checked, then its name removed (a link's target is untouched).
Status delete_object(const DeleteJob& job) {
  {
    auto fd = open_checked(job.root, job.absolute, job.display, OpenMode::FileNoFollow);
    if (!fd) return fail(std::move(fd.error()));
    if (auto checked = check_handle_path(job.root, fd->get()); !checked) {
      return fail(std::move(checked.error()));
    }
  }
  notify(job.hook, DeleteStep::TargetOpened, job.absolute);
  if (job.cancel_flag.is_set()) return fail(cancelled_error());
  if (::unlinkat(AT_FDCWD, job.absolute.c_str(), 0) != 0) return fail(io_error(job.display, errno));
  return {};
}

RuntimeError needs_recursive(std::string_view display) {
  return with_detail(invalid_request("is_directory", std::string(display) +
                                                         " bir dizin; silmek için recursive: "
                                                         "true gerekir"),
                     "path", display);
}

}  // namespace

Json to_json(const DeleteResult& result) {
  return Json{{"deleted", result.deleted}, {"path", result.path}};
}

Result<DeleteResult> delete_file(const std::string& absolute, std::string_view display,
                                 std::string_view root, bool recursive,
                                 const JobCancelFlag& cancel_flag, const DeleteStepHook& hook) {
  // A flag already set cancels before any filesystem access.
  if (cancel_flag.is_set()) return fail(cancelled_error());
  struct stat examined {};
  if (::fstatat(AT_FDCWD, absolute.c_str(), &examined, AT_SYMLINK_NOFOLLOW) != 0) {
    return fail(io_error(display, errno));
  }
  notify(hook, DeleteStep::TargetExamined, absolute);
  const DeleteJob job{absolute, display, root, cancel_flag, hook};
  Status removed;
  if (S_ISDIR(examined.st_mode)) {
    // A folder without recursive is refused before it is opened.
    if (!recursive) return fail(needs_recursive(display));
    removed = delete_folder(job, examined);
  } else {
    removed = delete_object(job);
  }
  if (!removed) return fail(std::move(removed.error()));
  // On success the result echoes the display path, not the absolute one.
  return DeleteResult{std::string(display), true};
}

}  // namespace orvex::runtime
