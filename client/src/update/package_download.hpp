// Downloading a package: streamed into an unnamed temporary file beside the
// install folder while it is hashed, so memory stays flat and nothing is left
// behind by a kill; checked against its minisign signature before anyone
// unpacks it. Progress: Started, Progress per chunk, Finished.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "platform/unique_fd.hpp"
#include "update/feed_transport.hpp"
#include "update/minisign_format.hpp"
#include "update/updater.hpp"

namespace orvex::client::update {

struct DownloadRequest {
  std::string url;
  std::string signature_text;
  std::string staging_folder;  // where the temporary file lives
  std::uint64_t max_bytes = std::uint64_t{1} << 30;
};

// The verified package, read from its start by whoever installs it.
std::expected<orvex::platform::UniqueFd, std::string> download_package(FeedTransport& transport, const MinisignKey& key,
                                                                const DownloadRequest& request,
                                                                const ProgressSink& progress);

}  // namespace orvex::client::update
