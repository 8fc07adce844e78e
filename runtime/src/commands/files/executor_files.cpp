/*
 * Runs the file commands. Each one resolves its "path" parameter, then runs a blocking job and
 * waits for it under the command's timeout and cancel token. Write, patch and delete go through
 * run_locked_job, which holds the path lock on the display path while it waits and hands the job a
 * JobCancelFlag; read and list take no lock. A small regular file is read on the calling thread
 * instead of on a worker.
 */
#include "commands/files/executor_files.hpp"

#include <sys/stat.h>

#include "commands/command_support/job_race.hpp"
#include "commands/files/atomic_write.hpp"
#include "commands/files/directory_list.hpp"
#include "commands/files/file_delete.hpp"
#include "commands/files/file_patch.hpp"
#include "commands/files/file_locks.hpp"
#include "commands/files/file_read.hpp"
#include "commands/files/file_content.hpp"
#include "commands/command_support/file_failures.hpp"
#include "commands/files/file_params.hpp"
#include "commands/files/list_params.hpp"
#include "messages/runtime_messages.hpp"

namespace orvex::runtime {

namespace {

// A file-changing job under its path lock. The lock wait is neither timed
// nor cancellable; a cancel that arrived meanwhile is honoured before the job
// starts, so a cancelled command changes nothing.
template <typename Job>
protocol::Result<protocol::Json> run_locked_job(const CommandContext& command, const ResolvedPath& target,
                            std::string_view operation, Job job) {
  // The guard lives until this function returns, so changing commands on the same display path run
  // one after another.
  PathLock::Guard guard = command.file_locks->lock_path(target.display);
  if (command.token.cancelled()) return fail(protocol::cancelled_error());
  JobCancelFlag flag;
  auto handle = spawn_blocking([job = std::move(job), flag]() mutable { return job(flag); });
  return await_stoppable_job(std::move(handle), flag, command.limits.timeout, command.token, operation);
}

// A regular file this small is read on the request's own thread: the read
// takes microseconds, less than handing it to another thread and back.
constexpr off_t kInlineReadBytes = 64 * 1024;

// stat follows links, so a link to a small regular file is read inline too; a path that fails to
// stat takes the worker path.
bool small_regular_file(const std::string& absolute) {
  struct stat info {};
  return ::stat(absolute.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         info.st_size <= kInlineReadBytes;
}

}  // namespace

protocol::Result<protocol::Json> run_file_read(const CommandContext& command, ReadParams params) {
  auto path = resolved_path(command, "path");
  if (!path) return fail(std::move(path.error()));
  // Everything is captured by value, so the same callable can run inline or on a worker after this
  // frame is gone.
  auto read = [absolute = (*path)->absolute, display = (*path)->display,
               root = command.root, encoding = params.encoding,
               max_bytes = command.limits.read_max_bytes] {
    return read_file(absolute, display, root, encoding, max_bytes);
  };
  if (small_regular_file((*path)->absolute)) {
    // Inline, the token is looked at once, and the read then runs to its end with no timeout.
    if (command.token.cancelled()) return fail(protocol::cancelled_error());
    return job_answer(run_job(read), messages::kReadJobFailedPrefix);
  }
  // Larger and non-regular files run on a worker and are awaited under the command timeout and
  // token.
  auto handle = spawn_blocking(std::move(read));
  return await_reading_job(std::move(handle), command.limits.timeout, command.token,
                           file_op_timeout(command.limits.timeout, messages::kFileReadOperation),
                           messages::kReadJobFailedPrefix);
}

protocol::Result<protocol::Json> run_file_write(const CommandContext& command, WriteCommand write) {
  auto path = resolved_path(command, "path");
  if (!path) return fail(std::move(path.error()));
  const ResolvedPath& target = **path;
  return run_locked_job(
      command, target, messages::kFileWriteOperation,
      [absolute = target.absolute, display = target.display, root = command.root,
       content = std::move(write.bytes), params = std::move(write.params)](const JobCancelFlag& flag) mutable {
        return write_file(absolute, display, root, std::move(content), params.create_dirs,
                          params.overwrite, params.expected_sha256, flag);
      });
}

protocol::Result<protocol::Json> run_file_patch(const CommandContext& command, PatchParams params) {
  auto path = resolved_path(command, "path");
  if (!path) return fail(std::move(path.error()));
  // The patch reads from "path_read" and writes to "path"; both are resolved before the lock,
  // which covers only the written display.
  auto read_path = resolved_path(command, "path_read");
  if (!read_path) return fail(std::move(read_path.error()));
  const ResolvedPath& target = **path;
  return run_locked_job(
      command, target, messages::kFilePatchOperation,
      [write = target.absolute, read = (*read_path)->absolute, display = target.display,
       root = command.root, params = std::move(params),
       limit = command.limits.content_max_bytes](const JobCancelFlag& flag) mutable {
        // The size limit on the content comes from the command's limits.
        return patch_file(write, read, display, root, std::move(params.edits),
                          params.expected_sha256, limit, flag);
      });
}

protocol::Result<protocol::Json> run_file_delete(const CommandContext& command, DeleteParams params) {
  auto path = resolved_path(command, "path");
  if (!path) return fail(std::move(path.error()));
  const ResolvedPath& target = **path;
  return run_locked_job(command, target, messages::kFileDeleteOperation,
                        [absolute = target.absolute, display = target.display,
                         root = command.root,
                         recursive = params.recursive](const JobCancelFlag& flag) {
                          return delete_file(absolute, display, root, recursive, flag);
                        });
}

protocol::Result<protocol::Json> run_directory_list(const CommandContext& command, ListParams params) {
  auto path = resolved_path(command, "path");
  if (!path) return fail(std::move(path.error()));
  // Depth and entry limits come from the command's limits, not from the request.
  const ListOptions options{params.recursive, params.include_hidden, command.limits.max_depth,
                            command.limits.max_entries};
  auto handle = spawn_blocking([absolute = (*path)->absolute, display = (*path)->display, options] {
    return list_directory(absolute, display, options);
  });
  return await_reading_job(std::move(handle), command.limits.timeout, command.token,
                           step_timeout(messages::kListingTimedOut, command.limits.timeout),
                           messages::kListJobFailedPrefix);
}

}  // namespace orvex::runtime
