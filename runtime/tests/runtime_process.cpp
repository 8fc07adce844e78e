#include "runtime_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace orvex::test {

namespace {

std::vector<std::string> child_environment(
    const std::map<std::string, std::optional<std::string>>& overrides) {
  std::map<std::string, std::string> values;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text(*entry);
    const auto eq = text.find('=');
    if (eq != std::string::npos) values[text.substr(0, eq)] = text.substr(eq + 1);
  }
  for (const auto& [name, value] : overrides) {
    if (value) values[name] = *value;
    else values.erase(name);
  }
  std::vector<std::string> out;
  for (const auto& [name, value] : values) out.push_back(name + "=" + value);
  return out;
}

}  // namespace

RuntimeProcess::RuntimeProcess(const std::vector<std::string>& args,
                               const std::map<std::string, std::optional<std::string>>& env,
                               const std::string& cwd) {
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  std::vector<std::string> argv_text{ORVEX_RUNTIME_BIN};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = child_environment(env);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_ = fork();
  if (pid_ == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  in_ = in[1];
  out_ = out[0];
  err_ = err[0];
  signal(SIGPIPE, SIG_IGN);
}

RuntimeProcess::~RuntimeProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  for (int fd : {in_, out_, err_})
    if (fd >= 0) close(fd);
}

void RuntimeProcess::send_raw(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(in_, bytes.data() + done, bytes.size() - done);
    if (n <= 0) throw std::runtime_error("write to runtime failed");
    done += static_cast<std::size_t>(n);
  }
}

void RuntimeProcess::send(const std::string& line) { send_raw(line + "\n"); }

void RuntimeProcess::close_stdin() {
  if (in_ >= 0) close(in_);
  in_ = -1;
}

void RuntimeProcess::close_stdout_for_test() {
  if (out_ >= 0) close(out_);
  out_ = -1;
}

bool RuntimeProcess::pump(std::chrono::milliseconds timeout) {
  pollfd fds[2];
  int count = 0;
  if (out_ >= 0) fds[count++] = {out_, POLLIN, 0};
  if (err_ >= 0) fds[count++] = {err_, POLLIN, 0};
  if (count == 0) return false;
  if (poll(fds, static_cast<nfds_t>(count), static_cast<int>(timeout.count())) <= 0) return false;
  char buffer[65536];
  for (int i = 0; i < count; ++i) {
    if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
    const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
    const bool is_out = fds[i].fd == out_;
    if (n <= 0) {
      close(fds[i].fd);
      (is_out ? out_ : err_) = -1;
    } else {
      (is_out ? out_buffer_ : err_buffer_).append(buffer, static_cast<std::size_t>(n));
    }
  }
  return true;
}

std::optional<std::string> RuntimeProcess::read_line(std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (true) {
    const auto newline = out_buffer_.find('\n');
    if (newline != std::string::npos) {
      std::string line = out_buffer_.substr(0, newline);
      out_buffer_.erase(0, newline + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0 || (out_ < 0)) return std::nullopt;
    pump(left);
  }
}

std::string RuntimeProcess::stderr_so_far() {
  pump(std::chrono::milliseconds(0));
  return err_buffer_;
}

RunResult RuntimeProcess::finish(std::chrono::milliseconds timeout) {
  close_stdin();
  const auto until = std::chrono::steady_clock::now() + timeout;
  while ((out_ >= 0 || err_ >= 0) && std::chrono::steady_clock::now() < until) {
    pump(std::chrono::milliseconds(100));
  }
  RunResult result;
  int status = 0;
  if (out_ >= 0 || err_ >= 0) kill(pid_, SIGKILL);
  waitpid(pid_, &status, 0);
  pid_ = -1;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.stdout_lines = split_lines(out_buffer_);
  result.stderr_text = err_buffer_;
  return result;
}

RunResult run_runtime(const std::vector<std::string>& args, const std::vector<std::string>& input,
                      const std::map<std::string, std::optional<std::string>>& env) {
  RuntimeProcess process(args, env);
  std::string all;
  for (const auto& line : input) all += line + "\n";
  if (!all.empty()) process.send_raw(all);
  return process.finish();
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "orvex-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace orvex::test
