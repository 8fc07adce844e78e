/*
 * Reads one file for file.read. look_at follows the path, directories are refused,
 * open_for_reading checks the file against the root, and scan_file hashes every byte while keeping
 * max_bytes of them. Base64 encodes the kept bytes as they are, while UTF-8 output goes through
 * utf8_content, which may shorten a truncated tail.
 */
#include "commands/files/file_read.hpp"

#include <utility>

#include "commands/files/file_scan.hpp"
#include "commands/files/regular_file.hpp"
#include "commands/command_support/file_failures.hpp"
#include "messages/runtime_messages.hpp"
#include "text/base64_encode.hpp"
#include "text/utf8_fault.hpp"

namespace orvex::runtime {

namespace {

protocol::RuntimeError not_utf8_error(std::string_view display, std::size_t offset) {
  return protocol::with_detail(
      protocol::invalid_request("not_valid_utf8",
                      messages::not_utf8_at(display, offset)),
      "path", display);
}

// The kept bytes as UTF-8 text. A character cut off by the byte limit is
// dropped; any other fault is an error naming its offset.
protocol::Result<std::string> utf8_content(std::string kept, bool truncated, std::string_view display) {
  const auto fault = text::find_utf8_fault(kept);
  if (!fault) return kept;
  // A fault is forgiven only when the read was cut and the fault is a character cut at the end.
  // For example, max_bytes 4 on "abc" followed by a 3-byte character keeps one lead byte, which is
  // dropped to leave "abc". The same bytes in an untruncated file are an error.
  if (!truncated || !fault->cut_at_end) return fail(not_utf8_error(display, fault->offset));
  kept.resize(fault->offset);
  return kept;
}

}  // namespace

protocol::Json FileReadResult::to_json() const {
  return protocol::Json{{"content", content}, {"encoding", encoding}, {"sha256", sha256}, {"size", size},
              {"truncated", truncated}};
}

protocol::Result<FileReadResult> read_file(std::string absolute, std::string display, std::string root,
                                 FileEncoding encoding, std::uint64_t max_bytes) {
  auto object = look_at(absolute, FinalLink::Follow);
  if (!object) return fail(io_error(display, object.error()));
  if (S_ISDIR(object->info.st_mode)) {
    return fail(is_directory_error(
        messages::directory_not_readable(display), display));
  }
  auto fd = open_for_reading(root, *object, display);
  if (!fd) return fail(std::move(fd.error()));
  auto scan = scan_file(fd->get(), display, max_bytes);
  if (!scan) return fail(std::move(scan.error()));
  // size and sha256 always describe the whole file, even when content holds only a prefix.
  const bool truncated = scan->size > max_bytes;
  if (encoding == FileEncoding::Base64) {
    return FileReadResult{text::base64_encode(scan->kept), "base64", scan->size, truncated,
                          std::move(scan->sha256)};
  }
  // A dropped cut character can leave content shorter than max_bytes, while size and truncated
  // stay as scanned.
  auto content = utf8_content(std::move(scan->kept), truncated, display);
  if (!content) return fail(std::move(content.error()));
  return FileReadResult{std::move(*content), "utf-8", scan->size, truncated,
                        std::move(scan->sha256)};
}

}  // namespace orvex::runtime
