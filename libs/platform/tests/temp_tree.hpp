// Test helpers: a temporary folder tree with real files,
// folders and symbolic links, removed afterwards.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace orvex::platform::testing {

class TempTree {
 public:
  TempTree() {
    std::string pattern = std::filesystem::temp_directory_path() / "orvex-ws-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    // The canonical form, so expected paths compare byte for byte.
    base_ = std::filesystem::canonical(pattern).string();
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;
  ~TempTree() {
    std::error_code ignored;
    std::filesystem::remove_all(base_, ignored);  // never follows links
  }

  const std::string& base() const { return base_; }
  std::string path(const std::string& relative) const { return base_ + "/" + relative; }

  std::string dir(const std::string& relative) const {
    std::filesystem::create_directories(path(relative));
    return path(relative);
  }
  std::string file(const std::string& relative, const std::string& content = "x") const {
    std::filesystem::create_directories(std::filesystem::path(path(relative)).parent_path());
    std::ofstream(path(relative), std::ios::binary) << content;
    return path(relative);
  }
  // A symbolic link at `relative` whose target text is exactly `target`.
  std::string link(const std::string& relative, const std::string& target) const {
    std::filesystem::create_directories(std::filesystem::path(path(relative)).parent_path());
    if (::symlink(target.c_str(), path(relative).c_str()) != 0) {
      throw std::runtime_error("symlink failed: " + relative);
    }
    return path(relative);
  }
  std::string fifo(const std::string& relative) const {
    if (::mkfifo(path(relative).c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
    return path(relative);
  }

 private:
  std::string base_;
};

// The working folder changed for the lifetime of the object.
class ScopedCwd {
 public:
  explicit ScopedCwd(const std::string& folder) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ScopedCwd(const ScopedCwd&) = delete;
  ScopedCwd& operator=(const ScopedCwd&) = delete;
  ~ScopedCwd() { std::filesystem::current_path(old_); }

 private:
  std::filesystem::path old_;
};

}  // namespace orvex::platform::testing
