// Test harness: the built orvex-runtime as a child process driven over its
// three pipes.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvex::test {

struct RunResult {
  int status = -1;
  std::vector<std::string> stdout_lines;
  std::string stderr_text;
};

class RuntimeProcess {
 public:
  // Starts the runtime with `args`; `env` entries are added to (or, with a
  // value of nullopt, removed from) the test's environment.
  explicit RuntimeProcess(const std::vector<std::string>& args,
                          const std::map<std::string, std::optional<std::string>>& env = {},
                          const std::string& cwd = "");
  ~RuntimeProcess();
  RuntimeProcess(const RuntimeProcess&) = delete;
  RuntimeProcess& operator=(const RuntimeProcess&) = delete;

  void send(const std::string& line);  // writes line + "\n"
  void send_raw(const std::string& bytes);
  void close_stdin();
  void close_stdout_for_test();  // the client stops reading

  // The next stdout line, or none when the timeout passes or output ended.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // Closes stdin if still open, reads everything and waits for the exit.
  RunResult finish(std::chrono::milliseconds timeout = std::chrono::seconds(30));

  std::string stderr_so_far();

 private:
  bool pump(std::chrono::milliseconds timeout);  // reads what is available

  int pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  std::string out_buffer_, err_buffer_;
  std::vector<std::string> consumed_;
};

// Runs the runtime over `input` (lines joined with "\n") to its end.
RunResult run_runtime(const std::vector<std::string>& args, const std::vector<std::string>& input,
                      const std::map<std::string, std::optional<std::string>>& env = {});

// A fresh empty folder under the system's temporary folder, removed at exit.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string file(const std::string& relative) const { return path_ + "/" + relative; }

 private:
  std::string path_;
};

std::string read_file(const std::string& path);
std::vector<std::string> split_lines(const std::string& text);

}  // namespace orvex::test
