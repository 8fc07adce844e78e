// Helpers for the file job tests: file contents, leftover temporary files,
// special files, and running a job that must not block on a FIFO.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/command_support/write_temp_name.hpp"
#include "protocol/runtime_error.hpp"

namespace orvex::runtime::testing {

// `result` failed, not retryable, with exactly this code, message and details.
template <typename T>
void expect_error(const protocol::Result<T>& result, protocol::ErrorCode code, const std::string& message,
                  const protocol::Json& details) {
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().code, code);
  EXPECT_FALSE(result.error().retryable);
  EXPECT_EQ(result.error().message, message);
  EXPECT_EQ(result.error().details, details);
}

inline std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Names in `folder` that begin with ".tmp".
inline std::vector<std::string> temp_names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (is_write_temp_name(name)) names.push_back(name);
  }
  return names;
}

inline bool is_link(const std::string& path) {
  return std::filesystem::is_symlink(std::filesystem::symlink_status(path));
}

inline mode_t mode_bits(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) throw std::runtime_error("lstat failed: " + path);
  return info.st_mode & 07777;
}

inline mode_t current_umask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// A listening-free Unix socket file at `path`.
inline std::string socket_file(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) throw std::runtime_error("socket path too long");
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  ::close(fd);
  if (bound != 0) throw std::runtime_error("bind failed: " + path);
  return path;
}

// Runs `job` on another thread and expects it back at once. A job stuck on
// the FIFO `fifo` is freed by opening the FIFO's both ends and closing them,
// so a faulty build fails instead of hanging.
template <typename Job>
auto run_without_blocking(const std::string& fifo, Job job) {
  auto future = std::async(std::launch::async, job);
  if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "the job blocked on " << fifo;
    const int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  }
  return future.get();
}

}  // namespace orvex::runtime::testing
