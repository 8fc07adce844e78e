/*
 * Patches one file's text as a single job. read_current opens the followed path as a regular file
 * under the root and scans it up to the content limit. check_current then compares the digest and
 * requires UTF-8, and apply_edits builds the new text for write_file to store at the write path.
 * Each step returns its error at once, so a failure before write_file leaves the file untouched.
 */
#include "commands/files/file_patch.hpp"

#include <utility>

#include "commands/files/atomic_write.hpp"
#include "commands/files/file_scan.hpp"
#include "commands/files/patch_edits.hpp"
#include "commands/files/regular_file.hpp"
#include "messages/runtime_messages.hpp"
#include "text/unicode.hpp"
#include "workspace/handle_checks.hpp"

namespace orvex::runtime {

namespace {

// `which` names the content that overflowed, current or patched; the details always name the
// "content_bytes" limit.
protocol::RuntimeError limit_error(std::string_view display, std::string_view which, std::uint64_t size,
                         std::uint64_t limit) {
  return protocol::RuntimeError{protocol::ErrorCode::LimitExceeded,
                      messages::patch_content_too_large(display, which, size, limit),
                      false, protocol::Json{{"limit", "content_bytes"}, {"max", limit}}};
}

// The whole current content, read through the followed path; a file over the
// limit is read to its end for its size but never held beyond the limit.
protocol::Result<FileScan> read_current(std::string_view root, const std::string& read_path,
                              std::string_view display, std::uint64_t content_limit) {
  auto object = look_at(read_path, FinalLink::Follow);
  if (!object) return fail(open_error(display, object.error()));
  // A directory gets its own error here; open_for_reading would report it only as not a regular
  // file.
  if (S_ISDIR(object->info.st_mode)) {
    return fail(is_directory_error(messages::directory_not_file(display), display));
  }
  auto fd = open_for_reading(root, *object, display);
  if (!fd) return fail(std::move(fd.error()));
  auto scan = scan_file(fd->get(), display, content_limit);
  if (!scan) return scan;
  // scan_file counts every byte but keeps at most content_limit of them, so a larger size means
  // kept is only a prefix. Patching that prefix would drop the tail. For example, a limit of 10 on
  // a 12-byte file keeps 10 bytes, reports size 12 and fails here.
  if (scan->size > content_limit) {
    return fail(limit_error(display, messages::kCurrentContent, scan->size, content_limit));
  }
  return scan;
}

protocol::Status check_current(const FileScan& current, const std::optional<std::string>& expected_sha256,
                     std::string_view display) {
  // The digest covers every byte read, so it matches only an unchanged file; with no expected
  // digest the check is skipped.
  if (expected_sha256 && current.sha256 != *expected_sha256) {
    return fail(protocol::RuntimeError{protocol::ErrorCode::Conflict,
                             std::string(display) + ": " + std::string(messages::kSha256Mismatch), false,
                             protocol::Json{{"path", display}, {"reason", "sha256_mismatch"}}});
  }
  if (!text::is_valid_utf8(current.kept)) {
    return fail(protocol::with_detail(
        protocol::invalid_request("not_valid_utf8",
                        messages::patch_needs_utf8(display)),
        "path", display));
  }
  return {};
}

}  // namespace

protocol::Json PatchResult::to_json() const {
  return protocol::Json{{"edits_applied", edits_applied}, {"path", path}, {"sha256", sha256}};
}

protocol::Result<PatchResult> patch_file(std::string write_path, std::string read_path, std::string display,
                               std::string root, std::vector<PatchEdit> edits,
                               std::optional<std::string> expected_sha256,
                               std::uint64_t content_limit, const JobCancelFlag& cancel,
                               const JobStopHook& hook) {
  // The hook runs at each named stop before the flag is read, so a hook that sets the flag cancels
  // the job at that very point.
  const auto stopped = [&](JobStop at) {
    if (hook) hook(at);
    return cancel.is_set();
  };
  if (stopped(JobStop::PatchStart)) return fail(protocol::cancelled_error());
  auto current = read_current(root, read_path, display, content_limit);
  if (!current) return fail(std::move(current.error()));
  if (auto ok = check_current(*current, expected_sha256, display); !ok) return fail(std::move(ok.error()));
  if (stopped(JobStop::PatchBeforeEdits)) return fail(protocol::cancelled_error());
  auto text = apply_edits(current->kept, edits);
  if (!text) return fail(std::move(text.error()));
  // Edits can push the text past the limit even when the current content fit.
  if (text->size() > content_limit) {
    return fail(limit_error(display, messages::kPatchedContent, text->size(), content_limit));
  }
  auto written = write_file(std::move(write_path), display, std::move(root), std::move(*text),
                            false, true, std::nullopt, cancel, hook);
  if (!written) return fail(std::move(written.error()));
  // edits_applied is the number of edits given, since apply_edits succeeds only when all of them
  // apply.
  return PatchResult{std::move(display), edits.size(), std::move(written->sha256)};
}

}  // namespace orvex::runtime
