/*
 * Checks the file tables compiled into the program against their sources. The front-end table must
 * equal the files read from the front-end folder on disk, path for path and byte for byte. Every
 * app icon must begin with the PNG file signature. Both sides are turned into sorted path-to-bytes
 * maps, so a single equality compares them in full and reports any extra, missing or changed file.
 */
#include "shell/assets/embedded_files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace orvex::client::shell {
namespace {

std::map<std::string, std::string> files_under(const std::filesystem::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // Keys are relative to root with forward slashes and a leading slash, the same shape as the
    // embedded paths; for example, root/js/app.js gives "/js/app.js".
    files["/" + std::filesystem::relative(entry.path(), root).generic_string()] = bytes.str();
  }
  return files;
}

std::map<std::string, std::string> table(std::span<const EmbeddedFile> files) {
  std::map<std::string, std::string> out;
  for (const auto& file : files) out[std::string(file.path)] = std::string(file.bytes);
  return out;
}

// Every file of the front-end folder is in the program, byte for byte, and
// nothing else is.
TEST(EmbeddedFiles, FrontEndTableMatchesTheFolder) {
  const auto expected = files_under(ORVEX_FRONT_END_DIR);
  ASSERT_TRUE(expected.contains("/index.html"));
  EXPECT_EQ(table(embedded_front_end()), expected);
}

TEST(EmbeddedFiles, IconsArePngImages) {
  ASSERT_FALSE(embedded_app_icons().empty());
  for (const auto& icon : embedded_app_icons()) {
    EXPECT_TRUE(icon.bytes.starts_with("\x89PNG\r\n\x1a\n")) << icon.path;
  }
}

}  // namespace
}  // namespace orvex::client::shell
