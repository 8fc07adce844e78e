#include "commands/files/file_delete.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "commands/files/delete_tree_check.hpp"
#include "commands/files/delete_tree_removal.hpp"
#include "commands/command_support/file_failures.hpp"
#include "messages/runtime_messages.hpp"
#include "platform/dir_reader.hpp"
#include "platform/fd_path.hpp"
#include "workspace/handle_checks.hpp"

namespace orvex::runtime {

namespace {

struct DeleteJob {
  int parent;               // the checked folder that holds the target
  const std::string& name;  // the target's name in it
  const std::string& absolute;
  std::string_view display;
  std::string_view root;
  const JobCancelFlag& cancel_flag;
  const DeleteStepHook& hook;
};

// The folder holding the target, opened by its path and kept only when the
// descriptor lies inside the workspace. Everything after works relative to
// it, so no later step resolves the path again.
protocol::Result<platform::UniqueFd> open_parent(std::string_view root, const std::string& folder,
                             std::string_view display) {
  auto fd = platform::open_path_fd(folder, O_DIRECTORY);
  if (!fd) return fail(io_error(display, fd.error()));
  if (auto checked = check_handle_path(root, fd->get()); !checked) {
    return fail(std::move(checked.error()));
  }
  return std::move(*fd);
}

// Removes the target's name from the checked folder once the name still
// stands for the object examined and the folder still lies in the workspace.
protocol::Status remove_entry(const DeleteJob& job, const struct stat& examined, int flags) {
  if (auto same = platform::entry_is(job.parent, job.name, examined); !same) {
    return fail(io_error(job.display, same.error()));
  }
  if (auto checked = check_handle_path(job.root, job.parent); !checked) {
    return fail(std::move(checked.error()));
  }
  if (::unlinkat(job.parent, job.name.c_str(), flags) != 0) return fail(io_error(job.display, errno));
  return {};
}

protocol::Status delete_folder(const DeleteJob& job, const struct stat& examined) {
  const int opened = ::openat(job.parent, job.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (opened < 0) return fail(open_error(job.display, errno));
  const platform::UniqueFd fd(opened);
  if (auto checked = check_handle_path(job.root, fd.get()); !checked) {
    return fail(std::move(checked.error()));
  }
  // Opening a folder follows a link: if the name was swapped for one since it
  // was examined, the descriptor is another folder, which must not be emptied.
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !platform::same_object(info, examined)) {
    return fail(io_error(job.display, EAGAIN));
  }
  notify(job.hook, DeleteStep::TargetOpened, job.absolute);
  if (auto checked = check_delete_tree(fd.get(), job.absolute, job.root, job.hook); !checked) {
    return checked;
  }
  notify(job.hook, DeleteStep::TreeChecked, job.absolute);
  if (job.cancel_flag.is_set()) return fail(protocol::cancelled_error());
  if (auto emptied = empty_tree(fd.get(), job.absolute, job.hook); !emptied) {
    return fail(io_error(job.display, emptied.error()));
  }
  return remove_entry(job, examined, AT_REMOVEDIR);
}

// A file, a link of any kind or another non-folder object: its name is
// removed (a link's target is untouched).
protocol::Status delete_object(const DeleteJob& job, const struct stat& examined) {
  notify(job.hook, DeleteStep::TargetOpened, job.absolute);
  if (job.cancel_flag.is_set()) return fail(protocol::cancelled_error());
  return remove_entry(job, examined, 0);
}

protocol::RuntimeError needs_recursive(std::string_view display) {
  return protocol::with_detail(protocol::invalid_request("is_directory", messages::delete_needs_recursive(display)),
                     "path", display);
}

}  // namespace

protocol::Json to_json(const DeleteResult& result) {
  return protocol::Json{{"deleted", result.deleted}, {"path", result.path}};
}

protocol::Result<DeleteResult> delete_file(const std::string& absolute, std::string_view display,
                                 std::string_view root, bool recursive,
                                 const JobCancelFlag& cancel_flag, const DeleteStepHook& hook) {
  if (cancel_flag.is_set()) return fail(protocol::cancelled_error());
  const platform::PathTail target = platform::split_last_name(absolute);
  auto parent = open_parent(root, target.folder, display);
  if (!parent) return fail(std::move(parent.error()));
  struct stat examined {};
  if (::fstatat(parent->get(), target.name.c_str(), &examined, AT_SYMLINK_NOFOLLOW) != 0) {
    return fail(io_error(display, errno));
  }
  notify(hook, DeleteStep::TargetExamined, absolute);
  const DeleteJob job{parent->get(), target.name, absolute, display, root, cancel_flag, hook};
  protocol::Status removed;
  if (S_ISDIR(examined.st_mode)) {
    if (!recursive) return fail(needs_recursive(display));
    removed = delete_folder(job, examined);
  } else {
    removed = delete_object(job, examined);
  }
  if (!removed) return fail(std::move(removed.error()));
  return DeleteResult{std::string(display), true};
}

}  // namespace orvex::runtime
