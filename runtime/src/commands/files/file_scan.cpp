/*
 * Reads a descriptor to end of file in kScanChunkBytes chunks, feeding every chunk to the digest
 * and to the size but appending to kept only while it is below keep_limit.
 */
#include "commands/files/file_scan.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "commands/command_support/file_failures.hpp"
#include "text/sha256.hpp"

namespace orvex::runtime {

protocol::Result<FileScan> scan_file(int fd, std::string_view display, std::uint64_t keep_limit) {
  // Left uninitialised: read() fills what is used.
  const auto buffer = std::make_unique_for_overwrite<char[]>(kScanChunkBytes);
  text::Sha256 digest;
  FileScan scan;
  for (;;) {
    const ssize_t got = ::read(fd, buffer.get(), kScanChunkBytes);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(io_error(display, errno));
    }
    if (got == 0) break;
    const std::string_view chunk(buffer.get(), static_cast<std::size_t>(got));
    digest.update(chunk);
    if (scan.kept.size() < keep_limit) {
      // room caps each append. With a limit of 100000, the first 65536-byte chunk is kept whole
      // and only 34464 bytes of the second are kept.
      const std::uint64_t room = keep_limit - scan.kept.size();
      scan.kept.append(chunk.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(room, chunk.size()))));
    }
    scan.size += chunk.size();
  }
  scan.sha256 = digest.hex();
  return scan;
}

}  // namespace orvex::runtime
