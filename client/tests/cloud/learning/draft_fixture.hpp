// A workspace folder for the draft tests, with files written by relative path.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "temp_folder.hpp"

namespace orvex::client::testing {

class DraftWorkspace {
 public:
  void file(const std::string& relative, const std::string& content = "x\n") { write_file(root.file(relative), content); }
  void folder(const std::string& relative) { std::filesystem::create_directories(root.file(relative)); }
  void link(const std::string& relative, const std::string& target) {
    std::filesystem::create_directories(std::filesystem::path(root.file(relative)).parent_path());
    ASSERT_EQ(::symlink(target.c_str(), root.file(relative).c_str()), 0);
  }
  void fifo(const std::string& relative) { ASSERT_EQ(::mkfifo(root.file(relative).c_str(), 0600), 0); }

  TempFolder root;
};

}  // namespace orvex::client::testing
