/*
 * Streams a package from a FeedTransport into an unnamed file while hashing it, then verifies it
 * against its minisign signature and returns the descriptor. The signature is parsed and its key
 * id checked before any file is made or byte fetched, so a signature for another key costs no
 * download. Each chunk passes through one BodySink in a fixed order: size check, write, hash,
 * progress. The finished BLAKE2b-512 digest and the file then go to verify_package.
 */
#include "update/package_download.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/make_folders.hpp"
#include "update/signature_check.hpp"

namespace orvex::client::update {

namespace {

using orvex::platform::UniqueFd;

// An unnamed file in `folder`: O_TMPFILE, or a named one unlinked at once
// where the file system lacks it.
std::expected<UniqueFd, std::string> anonymous_file(const std::string& folder) {
  if (auto made = orvex::platform::make_folders(folder, 0755); !made)
    return std::unexpected("cannot make " + folder + ": " + std::strerror(made.error()));
  // O_TMPFILE makes a file with no name at all. Any failure here, not only a file system lacking
  // it, falls through to the named path below.
  UniqueFd file(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (file) return file;
  std::string pattern = folder + "/.download-XXXXXX";
  file.reset(::mkostemp(pattern.data(), O_CLOEXEC));
  if (!file) return std::unexpected("cannot create a temporary file: " + std::string(std::strerror(errno)));
  ::unlink(pattern.c_str());
  return file;
}

std::expected<void, std::string> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    // A write cut short by a signal is retried, and a short write loops with the remaining bytes.
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return std::unexpected("cannot store the download: " + std::string(std::strerror(errno)));
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return {};
}

}  // namespace

std::expected<UniqueFd, std::string> download_package(FeedTransport& transport, const MinisignKey& key,
                                                      const DownloadRequest& request, const ProgressSink& progress) {
  auto signature = parse_signature_text(request.signature_text);
  if (!signature) return std::unexpected(signature.error());
  if (auto same_key = check_key_id(key, *signature); !same_key) return std::unexpected(same_key.error());
  auto file = anonymous_file(request.staging_folder);
  if (!file) return std::unexpected(file.error());

  PackageHasher hasher;
  std::uint64_t received = 0;
  bool started = false;
  // Started fires at most once. It comes from the transport's started callback with its length,
  // else from the first chunk, or after the stream for an empty body; the last two carry no
  // length.
  auto start = [&](std::optional<std::uint64_t> length) {
    if (started) return;
    started = true;
    if (progress) progress(UpdateProgress{UpdateProgress::Kind::Started, length, 0});
  };
  BodySink sink;
  sink.started = start;
  sink.chunk = [&](std::string_view bytes) -> std::expected<void, std::string> {
    start(std::nullopt);
    // received never exceeds max_bytes, so the subtraction cannot wrap. With max_bytes 100 and
    // received 90, a 20-byte chunk is refused.
    if (bytes.size() > request.max_bytes - received) return std::unexpected("package too large");
    received += bytes.size();
    if (auto stored = write_all(file->get(), bytes); !stored) return stored;
    hasher.update(bytes);
    if (progress) progress(UpdateProgress{UpdateProgress::Kind::Progress, std::nullopt, bytes.size()});
    return {};
  };
  if (auto streamed = transport.stream(request.url, sink); !streamed)
    return std::unexpected("download failed: " + streamed.error());
  start(std::nullopt);
  if (progress) progress(UpdateProgress{UpdateProgress::Kind::Finished, std::nullopt, 0});

  // After the writes the descriptor's offset sits at the end of the package.
  if (auto verified = verify_package(key, *signature, hasher.finish(), file->get()); !verified)
    return std::unexpected(verified.error());
  return std::move(*file);
}

}  // namespace orvex::client::update
