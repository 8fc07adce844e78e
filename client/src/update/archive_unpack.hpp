// Unpacking a tar.gz package into an empty folder, refusing anything that
// could reach outside it: absolute paths, "..", links whose targets leave the
// folder, hard links to anything but a file of the package, devices, FIFOs
// and sockets, and entries that would write through a link or over another
// entry. Files keep their permission bits without set-id, sticky or
// group/other write bits.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace orvex::client::update {

struct UnpackLimits {
  std::uint64_t max_bytes = std::uint64_t{4} << 30;  // of all files together
  std::uint64_t max_entries = 100000;
};

// Reads the archive from `archive_fd` (from its start) into the folder
// `folder_fd`. On an error the folder may hold part of the package; the
// caller removes it.
std::expected<void, std::string> unpack_archive(int archive_fd, int folder_fd, const UnpackLimits& limits = {});

}  // namespace orvex::client::update
