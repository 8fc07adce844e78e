// The orvex-service program: base URL on the first line, seeded users, TLS
// with a CA written for the tests, a clean stop on SIGTERM and SIGINT.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "raw_client.hpp"

// Lets the child program inherit the test's environment through posix_spawn.
extern char** environ;

namespace orvex::service::testing {
namespace {

// The program running with `arguments`; its first stdout line read.
class Program {
 public:
  explicit Program(std::vector<std::string> arguments) {
    int pipe_fds[2];
    // The pipe is close-on-exec, so the child keeps only the copy duplicated onto its stdout,
    // since dup2 clears that flag. If pipe2 fails, the object keeps pid_ and out_ at -1.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    arguments.insert(arguments.begin(), ORVEX_SERVICE_BINARY);
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    // If the spawn fails, pid_ is reset to -1, so the destructor and wait() never signal or reap
    // an unknown process.
    if (posix_spawn(&pid_, ORVEX_SERVICE_BINARY, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    out_ = pipe_fds[0];
  }
  // Kills and reaps a child that a test did not stop, so no process is left behind after a failed
  // assertion.
  ~Program() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }

  std::string first_line(std::chrono::milliseconds timeout = 10s) {
    std::string line;
    char c;
    pollfd watched{out_, POLLIN, 0};
    // Reads one byte at a time, so nothing after the first newline is consumed. The timeout
    // applies to each byte, and the loop stops on a timeout, end-of-file or the newline, returning
    // what it has so far.
    while (::poll(&watched, 1, static_cast<int>(timeout.count())) > 0 && ::read(out_, &c, 1) == 1 && c != '\n') {
      line += c;
    }
    return line;
  }

  // The exit status after `signal`, or -1 when it did not end within `timeout`.
  int stop(int signal, std::chrono::milliseconds timeout = 5s) {
    ::kill(pid_, signal);
    return wait(timeout);
  }

  // Polls with WNOHANG every 10 ms until the deadline, and clears pid_ once the child is reaped. A
  // death by signal is reported as 128 plus the signal number, so for example SIGKILL gives 137.
  int wait(std::chrono::milliseconds timeout = 5s) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(10ms);
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

std::uint16_t port_of(const std::string& url) { return static_cast<std::uint16_t>(std::stoi(url.substr(url.rfind(':') + 1))); }

// GET /health over TLS, trusting only the CA in `ca_file`.
std::string https_health(std::uint16_t port, const std::string& ca_file) {
  std::ifstream in(ca_file);
  std::stringstream pem;
  pem << in.rdbuf();
  // The PEM text is handed to the TLS constructor as the only trusted CA. If the handshake fails,
  // the connection reports itself as not connected.
  RawConnection connection(port, pem.str());
  if (!connection.connected()) return "handshake failed";
  // "Connection: close" makes the service end the connection after replying, so read_all returns
  // on the close instead of waiting out its timeout.
  connection.send(request_text("GET", "/health", {}, {{"Connection", "close"}}));
  return connection.read_all(2s);
}

TEST(ProgramTest, ServesPlainHttpWithSeededUsersAndStopsOnSigterm) {
  // The second user's password contains colons, and its login succeeds only if the seed argument
  // is split at its first colon.
  Program program({"--listen", "127.0.0.1:0", "--seed-user", "demo@example.test:demo pass", "--seed-user",
                   "two@example.test:pw:with:colons"});
  std::string url = program.first_line();
  ASSERT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;
  std::uint16_t port = port_of(url);
  RawReply login = http_call(port, "POST", "/v1/auth/login", R"({"email":"demo@example.test","password":"demo pass"})");
  ASSERT_EQ(login.status, 200);
  // Seeded users come out already verified, which the email_verified check confirms.
  std::string token = login.json()["access_token"];
  EXPECT_EQ(http_call(port, "GET", "/v1/auth/me", {}, {{"Authorization", "Bearer " + token}}).json()["email_verified"],
            true);
  EXPECT_EQ(http_call(port, "POST", "/v1/auth/login", R"({"email":"two@example.test","password":"pw:with:colons"})").status,
            200);
  // An exit status of 0 means the program ended on its own after SIGTERM rather than being killed
  // by the signal, which wait() would report as 143.
  EXPECT_EQ(program.stop(SIGTERM), 0);
}

TEST(ProgramTest, ListensOnLoopbackWithoutListen) {
  Program program({});
  std::string url = program.first_line();
  ASSERT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;
  EXPECT_EQ(http_call(port_of(url), "GET", "/health").status, 200);
  EXPECT_EQ(program.stop(SIGTERM), 0);
}

TEST(ProgramTest, TlsWritesTheCaAndServesHttps) {
  // The process id in the folder name keeps concurrent test runs from sharing one CA file.
  auto folder = std::filesystem::temp_directory_path() / ("orvex-tls-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  std::string ca_file = (folder / "ca.pem").string();
  Program program({"--listen", "127.0.0.1:0", "--tls", ca_file});
  std::string url = program.first_line();
  ASSERT_EQ(url.rfind("https://127.0.0.1:", 0), 0u) << url;
  std::string answer = https_health(port_of(url), ca_file);
  EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
  EXPECT_NE(answer.find(R"("status":"ok")"), std::string::npos);
  EXPECT_EQ(program.stop(SIGINT), 0);
  std::filesystem::remove_all(folder);
}

TEST(ProgramTest, BadCommandLinesExitWithUsage) {
  // In order: a missing address, no port, a port above 65535, an unknown option, and a seed user
  // with no password. Each must exit with status 2 before serving.
  for (std::vector<std::string> arguments : {std::vector<std::string>{"--listen"}, {"--listen", "127.0.0.1"},
                                             {"--listen", "127.0.0.1:70000"}, {"--listen", "127.0.0.1:0", "--bogus", "x"},
                                             {"--listen", "127.0.0.1:0", "--seed-user", "nopassword"}}) {
    Program program(arguments);
    EXPECT_EQ(program.wait(), 2);
  }
}

}  // namespace
}  // namespace orvex::service::testing
