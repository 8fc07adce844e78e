// Helpers for the git tests: a canonical temporary folder and shell steps
// that build real repositories with the system's git.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace orvex::git_testing {

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvex-git-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = std::filesystem::canonical(pattern).string();
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }
  std::string file(const std::string& relative) const { return path_ + "/" + relative; }

 private:
  std::string path_;
};

inline std::string single_quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

struct ShellResult {
  int status = -1;
  std::string output;  // stdout and stderr together
};

// Runs `script` with sh in `dir`.
inline ShellResult shell(const std::string& dir, const std::string& script) {
  const std::string command = "cd " + single_quoted(dir) + " && (" + script + ") 2>&1";
  ShellResult result;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    result.output.append(buffer, n);
  const int status = ::pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// `shell`, failing the test when the script fails.
inline std::string must(const std::string& dir, const std::string& script) {
  ShellResult result = shell(dir, script);
  EXPECT_EQ(result.status, 0) << script << "\n" << result.output;
  return result.output;
}

// A repository on branch main with a local identity, the runtime's own
// folder excluded, and one commit of `first.txt`.
inline void init_repo(const std::string& dir) {
  std::filesystem::create_directories(dir);
  must(dir,
       "git init -q -b main . && git config user.name Test && git config user.email t@example.com"
       " && git config commit.gpgsign false && echo .orvex/ >> .git/info/exclude"
       " && echo first > first.txt && git add first.txt && git commit -q -m first");
}

inline void write_file(const std::string& path, const std::string& content) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

}  // namespace orvex::git_testing
