/*
 * Writes a file atomically inside the workspace. write_file inspects the current target, applies
 * the expected-hash and overwrite rules, opens the parent folder (creating it if asked) and checks
 * whatever stands at the target name. replace_target then writes a temporary file beside the
 * target and renames it over the name. WriteJob ties these steps to the cancel flag and to an
 * optional hook called at each named stop, so cancellation is noticed only at those stops. The
 * result reports the content's size and hash and whether no file existed before.
 */
#include "commands/files/atomic_write.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "commands/files/file_digest.hpp"
#include "commands/files/parent_folder.hpp"
#include "commands/files/temp_file.hpp"
#include "commands/files/write_permission.hpp"
#include "messages/runtime_messages.hpp"
#include "platform/fd_path.hpp"
#include "text/sha256.hpp"
#include "workspace/handle_checks.hpp"

namespace orvex::runtime {

namespace {

// Conflict errors are not retryable and carry the path and a machine-readable reason.
protocol::RuntimeError conflict_error(std::string_view display, std::string_view text,
                            std::string_view reason) {
  return protocol::RuntimeError{protocol::ErrorCode::Conflict, std::string(display) + ": " + std::string(text), false,
                      protocol::Json{{"path", display}, {"reason", reason}}};
}

protocol::Status check_preconditions(const ExistingTarget& existing,
                           const std::optional<std::string>& expected_sha256, bool overwrite,
                           std::string_view display) {
  // The hash rule runs before the overwrite rule. An expected hash on a missing file is a Conflict
  // with reason "missing". A matching hash with overwrite false still gives AlreadyExists.
  if (expected_sha256) {
    if (!existing.exists) {
      return fail(conflict_error(display, messages::kFileMissingButSha256, "missing"));
    }
    if (existing.sha256 != *expected_sha256) {
      return fail(conflict_error(display, messages::kSha256Mismatch, "sha256_mismatch"));
    }
  }
  if (!overwrite && existing.exists) {
    return fail(protocol::RuntimeError{protocol::ErrorCode::AlreadyExists,
                             messages::already_exists(display), false,
                             protocol::Json{{"path", display}}});
  }
  return {};
}

// Whatever stands at the target must lie inside the workspace (a final link
// is judged as itself), and a file there must be one the user could write.
// Looked at before the temporary file is made and again just before the
// rename.
protocol::Status check_target(std::string_view root, int folder, const std::string& name,
                    std::string_view display) {
  // O_PATH with O_NOFOLLOW opens the entry itself without read access and without following a
  // final link. ENOENT means nothing stands there yet, which is allowed.
  const int fd = ::openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) return {};
  if (fd < 0) return fail(open_error(display, errno));
  const platform::UniqueFd target(fd);
  // The opened entry's location is checked against the workspace root before its writability is
  // judged.
  if (auto checked = check_handle_path(root, target.get()); !checked) {
    return fail(std::move(checked.error()));
  }
  return check_writable(folder, name, display);
}

// The workspace-relative folder of a display path, "." for the root.
std::string display_folder(std::string_view display) {
  // "a/b/c.txt" gives "a/b", and "c.txt" gives ".".
  const auto slash = display.rfind('/');
  return slash == std::string_view::npos ? std::string(".") : std::string(display.substr(0, slash));
}

class WriteJob {
 public:
  WriteJob(const JobCancelFlag& cancel, const JobStopHook& hook) : cancel_(cancel), hook_(hook) {}

  // The hook runs before the flag is read, so a hook that sets the flag at this stop has it seen
  // at once.
  bool stopped(JobStop at) const {
    if (hook_) hook_(at);
    return cancel_.is_set();
  }
  // Calls the hook without reading the flag, marking a point where cancellation is no longer
  // honored.
  void passed(JobStop at) const {
    if (hook_) hook_(at);
  }

 private:
  // Both members are references, so a WriteJob must not outlive the flag and hook it was built
  // from.
  const JobCancelFlag& cancel_;
  const JobStopHook& hook_;
};

// Temporary file, flush, last look at the flag, final check and rename.
protocol::Status replace_target(const WriteJob& job, std::string_view root, int folder,
                      const platform::PathTail& target, std::string_view display,
                      std::string_view content, std::optional<mode_t> mode) {
  // The temporary file is made through the same folder handle as the target, so the later rename
  // stays inside that folder. The existing file's mode is passed along when one was found.
  auto temp = TempFile::create(folder, display_folder(display), display, mode);
  if (!temp) return fail(std::move(temp.error()));
  if (auto written = temp->write_all(content, display); !written) return written;
  if (auto flushed = temp->flush(display); !flushed) return flushed;
  // This is the last cancellation point: the data is flushed, but the target has not been touched,
  // so a cancel here leaves the target as it was.
  if (job.stopped(JobStop::WriteAfterFlush)) return fail(protocol::cancelled_error());
  job.passed(JobStop::WriteAfterLastCheck);
  // The target is checked again just before the rename, because what stands at the name may have
  // changed since the first check.
  if (auto checked = check_target(root, folder, target.name, display); !checked) return checked;
  if (auto renamed = temp->rename_over(target.name, display); !renamed) return renamed;
  // The rename has happened and is visible; flushing the folder only makes it
  // durable sooner, so its failure does not turn the write into a failure.
  ::fsync(folder);
  return {};
}

}  // namespace

protocol::Json WriteResult::to_json() const {
  return protocol::Json{{"bytes_written", bytes_written}, {"created", created}, {"path", path},
              {"sha256", sha256}};
}

protocol::Result<WriteResult> write_file(std::string absolute, std::string display, std::string root,
                               std::string content, bool create_dirs, bool overwrite,
                               std::optional<std::string> expected_sha256,
                               const JobCancelFlag& cancel, const JobStopHook& hook) {
  const WriteJob job(cancel, hook);
  // The first stop comes before any filesystem access, so a job cancelled at once touches nothing.
  if (job.stopped(JobStop::WriteStart)) return fail(protocol::cancelled_error());
  // Existence, hash and mode are learned from the target first, because the precondition checks
  // and the new file's mode depend on them.
  auto existing = inspect_write_target(root, absolute, display);
  if (!existing) return fail(std::move(existing.error()));
  if (auto ok = check_preconditions(*existing, expected_sha256, overwrite, display); !ok) {
    return fail(std::move(ok.error()));
  }
  const platform::PathTail target = platform::split_last_name(absolute);
  // With create_dirs, missing parent folders may be created; without it, a missing parent is an
  // error.
  auto folder = open_parent_folder(root, target.folder, display, create_dirs);
  if (!folder) return fail(std::move(folder.error()));
  if (auto checked = check_target(root, folder->get(), target.name, display); !checked) {
    return fail(std::move(checked.error()));
  }
  // Checked again before the temporary file is made, so a cancel here leaves no file behind.
  if (job.stopped(JobStop::WriteBeforeTempFile)) return fail(protocol::cancelled_error());
  if (auto replaced = replace_target(job, root, folder->get(), target, display, content,
                                     existing->mode);
      !replaced) {
    return fail(std::move(replaced.error()));
  }
  // The hash is taken from the content in memory, not read back from disk. `created` is true when
  // no file existed at the time of inspection.
  return WriteResult{std::move(display), content.size(), text::sha256_hex(content), !existing->exists};
}

}  // namespace orvex::runtime
