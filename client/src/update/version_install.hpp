// Installing a verified package beside the running version: unpacked into a
// temporary folder under versions/, flushed to disk, renamed to
// versions/<version>, then `current` swapped by renaming a new link over it.
// Until that rename nothing `current` leads to has changed, so a failure or a
// kill at any earlier point leaves the old version running. Afterwards the
// previous version is kept for rollback and older ones are removed.
// Installs into one root are serialised by a lock file.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "update/archive_unpack.hpp"

namespace orvex::client::update {

struct InstallRequest {
  std::string root;
  std::string version;                     // a semantic version: a plain folder name
  int package_fd = -1;                     // the verified tar.gz
  std::optional<std::string> running;      // version folder of the running client, kept
  UnpackLimits limits;
};

std::expected<void, std::string> install_package(const InstallRequest& request);

}  // namespace orvex::client::update
