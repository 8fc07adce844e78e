// The front end's files, embedded into the program at build time: one entry
// per file under the front-end folder, keyed by its path from that folder
// with a leading "/".
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace orvex::client::shell {

struct EmbeddedFile {
  std::string_view path;
  std::string_view bytes;
};

// The table generated from the front-end folder.
std::span<const EmbeddedFile> embedded_front_end();

// The application icons (PNG), largest last.
std::span<const EmbeddedFile> embedded_app_icons();

}  // namespace orvex::client::shell
