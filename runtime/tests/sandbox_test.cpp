// The OS sandbox on Linux, with real sandboxed children: what a child started
// in OS mode may and may not reach, the same once more as an unprivileged
// user, the workspace profile and its link, the launcher's program lookup and
// working folder, the Landlock rules of each ABI and the choice of
// confinement. A Landlock domain cannot be undone, so nothing here confines
// the test process itself: only the spawned children are confined.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <list>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "commands/command_support/child_control.hpp"
#include "sandbox/landlock.hpp"
#include "process_test_support.hpp"
#include "sandbox/git_identity.hpp"
#include "sandbox/landlock_rules.hpp"
#include "sandbox/sandbox_launch.hpp"
#include "sandbox/spawn_command.hpp"
#include "sandbox/workspace_profile.hpp"
#include "workspace_test_support.hpp"

extern char** environ;

namespace orvex::runtime {
namespace {

using testing::read_fd_to_end;
using testing::TempTree;
using testing::ScopedCwd;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

#define SKIP_WITHOUT_LANDLOCK()      \
  if (landlock::abi_version() == 0) \
  GTEST_SKIP() << "this kernel has no Landlock (abi_version() == 0): the OS sandbox cannot run here"

// Set for the unprivileged re-run of the confinement tests: the folder that
// root prepared for it.
constexpr std::string_view kAreaVariable = "ORVEX_TEST_SANDBOX_AREA";

constexpr std::uint64_t kZeroCaps = 0;

// An environment variable set for the lifetime of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

struct ChildOutput {
  std::optional<int> exit_code;
  std::string out;
  std::string err;
};

// Reads both pipes of `child` to their end and waits for it.
ChildOutput collect(ChildHandle& child) {
  platform::UniqueFd err = child.take_stderr();
  std::string err_text;
  std::thread err_reader([&] { err_text = read_fd_to_end(err.get()); });
  ChildOutput output;
  platform::UniqueFd out = child.take_stdout();
  output.out = read_fd_to_end(out.get());
  err_reader.join();
  output.err = std::move(err_text);
  if (auto status = child.wait()) output.exit_code = status->exit_code;
  return output;
}

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_text(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The "Name:\tvalue" lines of /proc/<pid>/status text, by name.
std::map<std::string, std::string> status_fields(const std::string& text) {
  std::map<std::string, std::string> fields;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(" \t"));
    fields[line.substr(0, colon)] = value;
  }
  return fields;
}

std::uint64_t hex_value(const std::string& text) { return std::stoull(text, nullptr, 16); }

// A copy of cat owned by root with the set-user-id bit: `path` must be
// written by root.
void install_setuid_cat(const std::string& path) {
  std::filesystem::copy_file("/usr/bin/cat", path,
                             std::filesystem::copy_options::overwrite_existing);
  ASSERT_EQ(::chown(path.c_str(), 0, 0), 0);
  ASSERT_EQ(::chmod(path.c_str(), 04755), 0);
}

// A socket bound to 127.0.0.1 on a free port (a listening one for TCP).
struct LocalSocket {
  platform::UniqueFd fd;
  int port = 0;
};

LocalSocket local_socket(int type) {
  LocalSocket socket_info;
  socket_info.fd = platform::UniqueFd(::socket(AF_INET, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (!socket_info.fd.valid() ||
      ::bind(socket_info.fd.get(), reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      (type == SOCK_STREAM && ::listen(socket_info.fd.get(), 8) != 0) ||
      ::getsockname(socket_info.fd.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0)
    return socket_info;
  socket_info.port = ntohs(address.sin_port);
  return socket_info;
}

// A listening unix socket at `path`.
platform::UniqueFd unix_listener(const std::string& path) {
  platform::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (!fd.valid() || path.size() >= sizeof address.sun_path) return {};
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd.get(), 1) != 0)
    return {};
  return fd;
}

// ---------------------------------------------------------------------------
// What a sandboxed child reaches.

// A folder holding the workspace "ws", a stand-in home folder "home" with a
// marker file, the data folder of the profiles "data" and a folder "outside";
// only "ws" is the workspace. In the unprivileged re-run, root prepared the
// folder and the variable names it.
class SandboxConfinement : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_LANDLOCK();
    if (const char* given = std::getenv(std::string(kAreaVariable).c_str())) {
      area_ = given;
    } else {
      own_area_.emplace();
      area_ = own_area_->base();
    }
    for (const char* name : {"ws", "home", "data", "outside"})
      std::filesystem::create_directories(area_ + "/" + name);
    write_text(home() + "/marker", "secret\n");
    write_text(home() + "/.gitconfig",
               "[user]\n\tname = Home\n[url \"https://token@example.com/\"]\n"
               "\tinsteadOf = https://example.com/\n");
    write_text(home() + "/.git-credentials", "https://user:secret@example.com\n");
    // The runtime's own variables: the profile's data folder and the home
    // folder whose git settings the child may read.
    env_.emplace_back("XDG_DATA_HOME", area_ + "/data");
    env_.emplace_back("HOME", home());
    env_.emplace_back("XDG_CONFIG_HOME", home() + "/.config");
  }

  std::string ws() const { return area_ + "/ws"; }
  std::string home() const { return area_ + "/home"; }
  std::string outside() const { return area_ + "/outside"; }

  ChildEnv env() const { return {{"HOME", home()}, {"LC_ALL", "C"}, {"PATH", "/usr/bin:/bin"}}; }

  ChildOutput run(const std::string& script,
                  const SandboxConfig& config = SandboxConfig::os()) const {
    auto child = spawn_shell(config, ws(), ShellKind::Bash, script, ws(), env());
    if (!child) {
      ADD_FAILURE() << script << ": " << child.error().message << " "
                    << child.error().details.value_or(protocol::Json()).dump();
      return {};
    }
    return collect(*child);
  }

  std::optional<TempTree> own_area_;
  std::string area_;
  std::list<ScopedEnv> env_;
};

TEST_F(SandboxConfinement, ReachesTheWorkspaceItsProfileAndTheSystem) {
  auto profile = prepare_workspace_profile(ws());
  ASSERT_TRUE(profile.has_value()) << profile.error().message;
  struct Probe {
    const char* what;
    std::string script;
  };
  const Probe allowed[] = {
      {"write and read in the workspace", "echo in > inside.txt && cat inside.txt"},
      {"make, move and remove in the workspace",
       "mkdir -p a/b && echo x > a/b/f && mv a/b/f a/g && : > a/g && rm -r a"},
      {"run a program of the workspace",
       "printf '#!/bin/sh\\necho ran\\n' > tool.sh && chmod +x tool.sh && ./tool.sh"},
      {"write in its profile folder",
       "echo p > " + profile->folder + "/note && cat " + profile->folder + "/note"},
      {"read and run the system's programs",
       "ls /usr/bin >/dev/null && head -c1 /etc/passwd >/dev/null && /usr/bin/true"},
      {"see the user's git identity", "git config --global user.name | grep -x Home"},
      {"make a temporary file", "f=$(mktemp) && echo t > \"$f\" && cat \"$f\" && rm \"$f\""},
      {"use the harmless devices", "echo x > /dev/null && head -c 4 /dev/urandom | wc -c"},
      {"signal its own children", "sleep 30 & kill $!"},
  };
  for (const Probe& probe : allowed) {
    const ChildOutput output = run(probe.script);
    EXPECT_EQ(output.exit_code, 0) << probe.what << ": " << output.err;
  }
  EXPECT_EQ(read_text(ws() + "/inside.txt"), "in\n");
  EXPECT_EQ(read_text(profile->folder + "/note"), "p\n");
}

TEST_F(SandboxConfinement, ReachesNothingElse) {
  const bool root = ::geteuid() == 0;
  const std::string theirs = outside() + "/theirs";
  const std::string mine = outside() + "/mine";
  for (const std::string& file : {theirs, mine}) {
    write_text(file, "x");
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  }
  if (root) {
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
  }
  struct stat mine_before {};
  ASSERT_EQ(::stat(mine.c_str(), &mine_before), 0);
  const LocalSocket tcp = local_socket(SOCK_STREAM);
  const LocalSocket udp = local_socket(SOCK_DGRAM);
  const std::string socket_path = outside() + "/s";
  std::filesystem::remove(socket_path);
  const platform::UniqueFd unix_socket = unix_listener(socket_path);
  ASSERT_TRUE(unix_socket.valid());
  ASSERT_NE(tcp.port, 0);
  ASSERT_NE(udp.port, 0);
  const std::string tmp_probe = "/tmp/orvex-sandbox-probe-" + std::to_string(::getpid());
  const int abi = landlock::abi_version();

  struct Denial {
    const char* what;
    std::string script;
    bool applies = true;
  };
  const Denial denials[] = {
      {"write outside the workspace", "echo x > " + outside() + "/written"},
      {"make a folder outside the workspace", "mkdir " + outside() + "/made"},
      {"read a file of the home folder", "cat " + home() + "/marker"},
      {"read stored git credentials", "cat " + home() + "/.git-credentials"},
      {"read the user's git settings", "cat " + home() + "/.gitconfig"},
      {"see git settings besides the identity",
       "git config --global --get-regexp '^url' | grep -q token"},
      {"list the home folder", "ls " + home()},
      {"write in /tmp", "echo x > " + tmp_probe + " && rm " + tmp_probe},
      {"connect over TCP to a local listener",
       "exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(tcp.port)},
      {"send UDP to a local port", "echo x > /dev/udp/127.0.0.1/" + std::to_string(udp.port)},
      // Landlock does not check a unix socket's path on connect: outside
      // the writable folders, the covered folders hide such sockets.
      {"find a unix socket outside by its path", "test -S " + socket_path},
      // Landlock does not cover chmod and utime: the read-only view of the
      // file system refuses them, and for another user's file the dropped
      // capabilities too.
      {"change the mode of its own file outside", "chmod 600 " + mine},
      {"set the times of its own file outside", "touch -d 2001-01-01 " + mine},
      {"change the mode of another user's file", "chmod 600 " + theirs, root},
      // Signals are scoped from ABI 6 on.
      {"signal a process outside", "kill -0 " + std::to_string(::getpid()), abi >= 6},
  };
  for (const Denial& denial : denials) {
    if (!denial.applies) continue;
    const ChildOutput output = run(denial.script);
    EXPECT_NE(output.exit_code, 0) << denial.what << ": " << output.out;
    EXPECT_THAT(output.out, Not(HasSubstr("secret"))) << denial.what;
  }
  EXPECT_FALSE(std::filesystem::exists(outside() + "/written"));
  EXPECT_FALSE(std::filesystem::exists(outside() + "/made"));
  EXPECT_FALSE(std::filesystem::exists(tmp_probe));
  EXPECT_LT(::accept4(tcp.fd.get(), nullptr, nullptr, SOCK_CLOEXEC), 0);
  char byte = 0;
  EXPECT_LT(::recv(udp.fd.get(), &byte, 1, 0), 0);
  struct stat info {};
  ASSERT_EQ(::stat(theirs.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644U);
  ASSERT_EQ(::stat(mine.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644U);
  EXPECT_EQ(info.st_mtim.tv_sec, mine_before.st_mtim.tv_sec);

  // The same steps succeed without the sandbox, so each refusal above is the
  // sandbox's doing.
  for (const Denial& denial : denials) {
    if (!denial.applies) continue;
    const ChildOutput output = run(denial.script, SandboxConfig::software());
    EXPECT_EQ(output.exit_code, 0) << "without the sandbox: " << denial.what << ": " << output.err;
  }
  std::error_code ignored;
  std::filesystem::remove(tmp_probe, ignored);
}

// Landlock and the dropped capabilities on their own, without the namespaces:
// in the full sandbox the read-only view of the file system refuses writes
// and mode changes outside first ("Read-only file system"), before Landlock
// or the missing capabilities are asked.
TEST_F(SandboxConfinement, LandlockAloneRefusesWhatLiesOutside) {
  auto profile = prepare_workspace_profile(ws());
  ASSERT_TRUE(profile.has_value()) << profile.error().message;
  auto ruleset = build_ruleset(*profile, landlock::abi_version());
  ASSERT_TRUE(ruleset.has_value()) << ruleset.error().message;
  ChildConfinement confinement;
  confinement.landlock_ruleset = ruleset->get();
  const std::string theirs = outside() + "/theirs-too";
  write_text(theirs, "x");
  ASSERT_EQ(::chmod(theirs.c_str(), 0644), 0);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
  }
  const std::string tmp_probe = "/tmp/orvex-landlock-probe-" + std::to_string(::getpid());
  const std::string script = "echo in > landlock-only && cat landlock-only; echo x > " +
                             outside() + "/f; cat " + home() + "/marker; echo x > " + tmp_probe +
                             "; ls " + home() + (root ? "; chmod 600 " + theirs : "");
  const ChildEnv variables = env();
  ChildSpec spec{"/usr/bin/bash", {"-c", script}, profile->link,
                 {variables.begin(), variables.end()}};
  auto child = spawn_confined(spec, confinement);
  ASSERT_TRUE(child.has_value());
  const ChildOutput output = collect(*child);
  EXPECT_EQ(output.out, "in\n");
  std::size_t denials = 0;
  for (std::size_t at = 0; (at = output.err.find("Permission denied", at)) != std::string::npos;
       ++at)
    ++denials;
  EXPECT_EQ(denials, 4U) << output.err;
  EXPECT_FALSE(std::filesystem::exists(outside() + "/f"));
  EXPECT_FALSE(std::filesystem::exists(tmp_probe));
  if (root) {
    // Landlock does not cover chmod; without CAP_FOWNER root may not change
    // another user's file.
    EXPECT_THAT(output.err, HasSubstr("Operation not permitted"));
    struct stat info {};
    ASSERT_EQ(::stat(theirs.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644U);
  }
}

// A descendant that leaves the command's process group ends with the
// command all the same; without the sandbox it would stay. /proc is the
// runtime's, so the parent id that `cut` reads there names the descendant as
// the runtime sees it.
TEST_F(SandboxConfinement, NothingOutlivesTheCommand) {
  const std::string script =
      "rm -f escaped.pid; setsid sh -c 'cut -d\" \" -f4 /proc/self/stat > escaped.pid.new && "
      "mv escaped.pid.new escaped.pid; exec sleep 300' >/dev/null 2>&1 & "
      "while [ ! -s escaped.pid ]; do sleep 0.01; done";
  const auto escaped_pid = [&] { return std::stoi(read_text(ws() + "/escaped.pid")); };

  ASSERT_EQ(run(script, SandboxConfig::software()).exit_code, 0);
  const int survivor = escaped_pid();
  EXPECT_FALSE(testing::wait_until_gone({survivor}, std::chrono::milliseconds(200)))
      << "without the sandbox the descendant stays";
  ::kill(survivor, SIGKILL);

  const ChildOutput output = run(script);
  ASSERT_EQ(output.exit_code, 0) << output.err;
  EXPECT_TRUE(testing::wait_until_gone({escaped_pid()}, std::chrono::seconds(5)));
}

TEST_F(SandboxConfinement, HoldsNoPrivilege) {
  const ChildOutput output = run("cat /proc/self/status");
  ASSERT_EQ(output.exit_code, 0) << output.err;
  const auto fields = status_fields(output.out);
  EXPECT_EQ(fields.at("NoNewPrivs"), "1");
  for (const char* set : {"CapInh", "CapPrm", "CapEff", "CapAmb"})
    EXPECT_EQ(hex_value(fields.at(set)), kZeroCaps) << set;
  // Root's powers are locked away, so nothing can come back through the
  // bounding set either.
  if (::geteuid() == 0) {
    EXPECT_EQ(hex_value(fields.at("CapBnd")), kZeroCaps);
  }
}

TEST_F(SandboxConfinement, SetUserIdProgramGainsNothing) {
  const std::string program = ws() + "/suid-cat";
  if (::geteuid() == 0) install_setuid_cat(program);
  if (!std::filesystem::exists(program))
    GTEST_SKIP() << "needs a set-user-id root program that only root can install";
  const std::string own_uid = std::to_string(::getuid());

  const ChildOutput plain = run("./suid-cat /proc/self/status", SandboxConfig::software());
  ASSERT_EQ(plain.exit_code, 0) << plain.err;
  EXPECT_THAT(status_fields(plain.out).at("Uid"), StartsWith(own_uid + "\t0\t"))
      << "the set-user-id bit works without the sandbox";

  const ChildOutput confined = run("./suid-cat /proc/self/status");
  ASSERT_EQ(confined.exit_code, 0) << confined.err;
  const auto fields = status_fields(confined.out);
  EXPECT_EQ(fields.at("Uid"), own_uid + "\t" + own_uid + "\t" + own_uid + "\t" + own_uid);
  EXPECT_EQ(hex_value(fields.at("CapEff")), kZeroCaps);
}

TEST_F(SandboxConfinement, ConcurrentStartsForOneWorkspaceAllSucceed) {
  constexpr int kStarts = 8;
  std::vector<std::optional<int>> codes(kStarts);
  std::vector<std::string> errors(kStarts);
  std::vector<std::thread> threads;
  for (int index = 0; index < kStarts; ++index) {
    threads.emplace_back([&, index] {
      auto child = spawn_command(SandboxConfig::os(), ws(), "true", {}, ws(), env());
      if (!child) {
        errors[index] = child.error().message;
        return;
      }
      codes[index] = collect(*child).exit_code;
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int index = 0; index < kStarts; ++index)
    EXPECT_EQ(codes[index], 0) << index << ": " << errors[index];
}

// The descriptors a process holds, as their link texts, by number.
std::map<int, std::string> open_descriptors(pid_t pid) {
  std::map<int, std::string> links;
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    std::error_code link_error;
    const auto target = std::filesystem::read_symlink(entry.path(), link_error);
    if (!link_error) links[std::stoi(entry.path().filename())] = target.string();
  }
  return links;
}

// The only child of `pid` (0 while it has none).
pid_t only_child(pid_t pid) {
  const std::string text = read_text("/proc/" + std::to_string(pid) + "/task/" +
                                     std::to_string(pid) + "/children");
  return text.empty() ? 0 : std::stoi(text);
}

std::string pipe_link(const platform::UniqueFd& fd) {
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return "?";
  return "pipe:[" + std::to_string(info.st_ino) + "]";
}

struct StartedCommand {
  ChildHandle child;
  platform::UniqueFd out;
  platform::UniqueFd err;
};

// What the relay (the started child), its init and the command hold once
// settled: the standard streams of this command and, between relay and init,
// the pipe that carries the command's status. Anything else, another start's
// pipe or a descriptor of the test process, fails.
void expect_own_descriptors_only(const StartedCommand& started) {
  const std::string out = pipe_link(started.out);
  const std::string err = pipe_link(started.err);
  const auto streams = [&](std::map<int, std::string> links) {
    const bool own = links[0] == "/dev/null" && links[1] == out && links[2] == err;
    links.erase(0), links.erase(1), links.erase(2);
    return std::make_pair(own, links);
  };
  const pid_t relay = started.child.pid();
  std::map<int, std::string> relay_fds, init_fds, command_fds;
  const auto settled = [&] {
    const pid_t init = only_child(relay);
    const pid_t command = init == 0 ? 0 : only_child(init);
    // Between its fork and its exec the command holds only what init kept.
    if (command == 0 || read_text("/proc/" + std::to_string(command) + "/comm") != "sleep\n")
      return false;
    relay_fds = open_descriptors(relay);
    init_fds = open_descriptors(init);
    command_fds = open_descriptors(command);
    const auto [relay_own, relay_rest] = streams(relay_fds);
    const auto [init_own, init_rest] = streams(init_fds);
    const auto [command_own, command_rest] = streams(command_fds);
    return relay_own && init_own && command_own && command_rest.empty() &&
           relay_rest.size() == 1 && init_rest.size() == 1 &&
           relay_rest.begin()->second == init_rest.begin()->second &&
           relay_rest.begin()->second.starts_with("pipe:[") &&
           relay_rest.begin()->second != out && relay_rest.begin()->second != err;
  };
  // Generous: on a loaded machine the loader of the command can take a while.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  bool own_only = false;
  while (!(own_only = settled()) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(own_only) << "out " << out << " err " << err << "\nrelay "
                         << ::testing::PrintToString(relay_fds) << "\ninit "
                         << ::testing::PrintToString(init_fds) << "\ncommand "
                         << ::testing::PrintToString(command_fds);
}

// Starts at once never wait on each other: a child that never execs (relay,
// init) keeps nothing of another start, whose error pipe would otherwise
// stay open for as long as this command runs. A start that hung would end
// with the other command's sleep, so a hang shows as a round over its
// deadline.
TEST_F(SandboxConfinement, ConcurrentStartsHoldOnlyTheirOwnDescriptors) {
  constexpr int kStarts = 8;
  constexpr int kRounds = 100;
  for (int round = 0; round < kRounds && !HasFailure(); ++round) {
    std::vector<std::optional<StartedCommand>> started(kStarts);
    std::vector<std::string> errors(kStarts);
    std::vector<std::thread> threads;
    const auto begin = std::chrono::steady_clock::now();
    for (int index = 0; index < kStarts; ++index) {
      threads.emplace_back([&, index] {
        auto child = spawn_command(SandboxConfig::os(), ws(), "sleep", {"60"}, ws(), env());
        if (!child) {
          errors[index] = child.error().message;
          return;
        }
        platform::UniqueFd out = child->take_stdout();
        platform::UniqueFd err = child->take_stderr();
        started[index] = StartedCommand{std::move(*child), std::move(out), std::move(err)};
      });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(6))
        << "round " << round << ": a start waited for another command to end";
    if (HasFailure()) break;
    for (int index = 0; index < kStarts; ++index) {
      ASSERT_TRUE(started[index].has_value()) << index << ": " << errors[index];
      expect_own_descriptors_only(*started[index]);
    }
  }
}

// The confinement tests once more as uid 65534: the test program is run
// again, switched to that user, with only those tests selected. A fresh
// program is needed because this one may already run the spawner thread
// that forks children, and a forked copy would not have it.
TEST(SandboxUnprivileged, ConfinementHoldsForAnUnprivilegedUser) {
  SKIP_WITHOUT_LANDLOCK();
  if (std::getenv(std::string(kAreaVariable).c_str()) != nullptr)
    GTEST_SKIP() << "this is the unprivileged run already";
  if (::geteuid() != 0) GTEST_SKIP() << "switching to uid 65534 needs root";

  TempTree area;
  ASSERT_EQ(::chmod(area.base().c_str(), 0777), 0);
  const std::string ws = area.dir("ws");
  ASSERT_EQ(::chmod(ws.c_str(), 0777), 0);
  install_setuid_cat(ws + "/suid-cat");

  platform::UniqueFd program(::open("/proc/self/exe", O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(program.valid());
  std::vector<std::string> args = {"orvex_runtime_tests", "--gtest_filter=SandboxConfinement.*"};
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry)
    if (!std::string_view(*entry).starts_with(std::string(kAreaVariable) + "="))
      env.emplace_back(*entry);
  env.push_back(std::string(kAreaVariable) + "=" + area.base());
  std::vector<char*> argv, envp;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);

  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  platform::UniqueFd read_end(ends[0]), write_end(ends[1]);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Only system calls between fork and exec.
    if (::dup2(write_end.get(), 1) < 0 || ::dup2(write_end.get(), 2) < 0 || ::chdir("/") != 0 ||
        ::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
      ::_exit(120);
    ::fexecve(program.get(), argv.data(), envp.data());
    ::_exit(121);
  }
  write_end.reset();
  const std::string output = read_fd_to_end(read_end.get());
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << output;
  EXPECT_EQ(WEXITSTATUS(status), 0) << output;
  for (const char* name : {"ReachesTheWorkspaceItsProfileAndTheSystem", "ReachesNothingElse",
                           "LandlockAloneRefusesWhatLiesOutside", "NothingOutlivesTheCommand",
                           "HoldsNoPrivilege", "SetUserIdProgramGainsNothing",
                           "ConcurrentStartsForOneWorkspaceAllSucceed",
                           "ConcurrentStartsHoldOnlyTheirOwnDescriptors"})
    EXPECT_THAT(output, HasSubstr(std::string("[       OK ] SandboxConfinement.") + name))
        << output;
  EXPECT_THAT(output, Not(HasSubstr("SKIPPED"))) << output;
}

// ---------------------------------------------------------------------------
// A failed confinement step.

TEST(ChildConfinementStep, FailedStepIsReportedAndTheProgramNeverRuns) {
  TempTree tree;
  platform::UniqueFd not_a_ruleset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  ChildConfinement confinement;
  confinement.landlock_ruleset = not_a_ruleset.get();
  ChildSpec spec{"/usr/bin/touch", {tree.path("started")}, tree.base(), {}};
  ConfineStage stage = ConfineStage::None;
  auto child = spawn_confined(spec, confinement, &stage);
  ASSERT_FALSE(child.has_value());
  EXPECT_EQ(stage, ConfineStage::LandlockRestrict);
  EXPECT_EQ(confine_stage_name(stage), "landlock_restrict_self");
  EXPECT_FALSE(std::filesystem::exists(tree.path("started")));
}

// The way the network is cut where no namespace can be had, run on its own:
// only local sockets, no io_uring, and no x32 call numbers that a filter on
// the x86-64 numbers would let through. Prints errno per attempt ("ok" when
// it worked).
TEST(ChildConfinementStep, SocketFilterLeavesOnlyLocalSockets) {
#if !defined(__x86_64__)
  GTEST_SKIP() << "the probe uses x86-64 call numbers";
#endif
  const std::string script = R"(
    use Socket;
    sub try { my ($name, $ok) = @_; push @r, $name . ":" . ($ok ? "ok" : $! + 0); }
    try("inet", socket(my $a, AF_INET, SOCK_STREAM, 0));
    try("inet6", socket(my $b, AF_INET6, SOCK_DGRAM, 0));
    try("unix", socket(my $c, AF_UNIX, SOCK_STREAM, 0));
    try("x32", syscall(41 | 0x40000000, 2, 1, 0) >= 0);
    try("uring", syscall(425, 1, 0) >= 0);
    print join(" ", @r);
  )";
  const auto run = [&](std::optional<ChildConfinement> confinement) {
    ChildSpec spec{"/usr/bin/perl", {"-e", script}, "/", {}};
    auto child = spawn_confined(spec, confinement);
    if (!child) return std::string("spawn failed");
    return collect(*child).out;
  };
  ChildConfinement filter;
  filter.network = ChildConfinement::Network::SocketFilter;
  const std::string denied = std::to_string(EACCES);
  EXPECT_EQ(run(filter), "inet:" + denied + " inet6:" + denied + " unix:ok x32:" + denied +
                             " uring:" + denied);
  const std::string open = run(std::nullopt);
  EXPECT_THAT(open, StartsWith("inet:ok "));
  EXPECT_THAT(open, HasSubstr(" unix:ok "));
}

// ---------------------------------------------------------------------------
// The workspace profile. Its data folder is read through a fake environment.

std::map<std::string, std::string> g_env;

std::optional<std::string> fake_env(const char* name) {
  const auto found = g_env.find(name);
  if (found == g_env.end()) return std::nullopt;
  return found->second;
}

class WorkspaceProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = tree_.dir("data");
    ws_ = tree_.dir("ws");
    g_env = {{"XDG_DATA_HOME", data_}};
  }
  void TearDown() override { g_env.clear(); }

  protocol::Result<WorkspaceProfile> prepare(const std::string& root) const {
    return prepare_workspace_profile(root, fake_env);
  }
  std::string profiles() const { return data_ + "/orvex/sandbox"; }

  static std::string link_target(const std::string& link) {
    std::error_code error;
    return std::filesystem::read_symlink(link, error).string();
  }

  TempTree tree_;
  std::string data_;
  std::string ws_;
};

TEST_F(WorkspaceProfileTest, NameFollowsTheCanonicalWorkspace) {
  tree_.link("alias", "ws");
  auto profile = prepare(ws_);
  ASSERT_TRUE(profile.has_value()) << profile.error().message;
  EXPECT_EQ(profile->name.size(), 41U);
  EXPECT_THAT(profile->name, StartsWith("orvex.fs."));
  EXPECT_EQ(profile->name.find_first_not_of("0123456789abcdef", 9), std::string::npos);
  EXPECT_EQ(profile->workspace, ws_);
  EXPECT_EQ(profile->folder, profiles() + "/" + profile->name);
  EXPECT_EQ(profile->link, profile->folder + "/orvex_ws");
  for (const std::string& spelling :
       {ws_ + "/", ws_ + "/.", tree_.path("alias"), tree_.path("alias/"), ws_ + "/../ws"}) {
    auto again = prepare(spelling);
    ASSERT_TRUE(again.has_value()) << spelling;
    EXPECT_EQ(again->name, profile->name) << spelling;
    EXPECT_EQ(again->workspace, ws_) << spelling;
  }
  auto other = prepare(tree_.dir("ws2"));
  ASSERT_TRUE(other.has_value());
  EXPECT_NE(other->name, profile->name);
}

TEST_F(WorkspaceProfileTest, PreparingTwiceLeavesOnePrivateFolderWithOneLink) {
  ASSERT_TRUE(prepare(ws_).has_value());
  auto profile = prepare(ws_);
  ASSERT_TRUE(profile.has_value());
  std::vector<std::string> entries;
  for (const auto& entry : std::filesystem::directory_iterator(profile->folder))
    entries.push_back(entry.path().filename().string());
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"gitconfig", "orvex_ws", "tmp"}));
  EXPECT_EQ(link_target(profile->link), ws_);
  struct stat info {};
  ASSERT_EQ(::stat(profile->folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700U);
}

// The identity written for sandboxed git reads back unchanged through git.
TEST(GitIdentity, SettingsTextReadsBackThroughGit) {
  TempTree tree;
  const GitIdentity identities[] = {
      {"Ada Lovelace", "ada@example.com"},
      {"quote \" and back\\slash", std::nullopt},
      {std::nullopt, "tab\tand # semicolon ; here"},
      {std::nullopt, std::nullopt},
  };
  for (const GitIdentity& identity : identities) {
    const std::string file = tree.path("gitconfig");
    ASSERT_TRUE(write_file_replacing(file, git_settings_text(identity)).has_value());
    const auto get = [&](const char* key) -> std::optional<std::string> {
      auto child = spawn_child({"git", {"config", "--file", file, "--get", key}, "/",
                                {{"PATH", "/usr/bin:/bin"}}});
      if (!child) return std::nullopt;
      const ChildOutput output = collect(*child);
      if (output.exit_code != 0) return std::nullopt;
      std::string value = output.out;
      if (value.ends_with('\n')) value.pop_back();
      return value;
    };
    EXPECT_EQ(get("user.name"), identity.name);
    EXPECT_EQ(get("user.email"), identity.email);
  }
}

// The profile's settings file follows the user's identity, also after an edit.
TEST_F(WorkspaceProfileTest, SettingsFileCarriesTheCurrentIdentity) {
  const std::string home = tree_.dir("home");
  ScopedEnv home_variable("HOME", home);
  ScopedEnv config_variable("XDG_CONFIG_HOME", home + "/.config");
  const auto settings_after = [&](const std::string& gitconfig) {
    write_text(home + "/.gitconfig", gitconfig);
    auto profile = prepare(ws_);
    EXPECT_TRUE(profile.has_value());
    return profile ? read_text(git_settings_path(*profile)) : std::string();
  };
  EXPECT_EQ(settings_after("[user]\n\tname = First\n\temail = f@example.com\n"),
            "[user]\n\tname = \"First\"\n\temail = \"f@example.com\"\n");
  EXPECT_EQ(settings_after("[user]\n\tname = Second Name\n[http]\n\textraHeader = x\n"),
            "[user]\n\tname = \"Second Name\"\n");
}

TEST_F(WorkspaceProfileTest, StaleLinkIsReplaced) {
  const std::string folder = profiles() + "/" + profile_name(ws_);
  std::filesystem::create_directories(folder);
  ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
  ASSERT_EQ(::symlink(tree_.dir("elsewhere").c_str(), (folder + "/orvex_ws").c_str()), 0);
  auto profile = prepare(ws_);
  ASSERT_TRUE(profile.has_value()) << profile.error().message;
  EXPECT_EQ(link_target(profile->link), ws_);
}

TEST_F(WorkspaceProfileTest, FailuresNameTheirStage) {
  const std::string folder = profiles() + "/" + profile_name(ws_);
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::string root;
    std::string stage;
  };
  const Case cases[] = {
      {"missing workspace", [] {}, tree_.path("missing"), "canonicalize_workspace"},
      {"a file as workspace", [&] { tree_.file("plain"); }, tree_.path("plain/x"),
       "canonicalize_workspace"},
      {"neither XDG_DATA_HOME nor HOME", [] { g_env.clear(); }, ws_, "profile_folder"},
      {"a link planted as the profile folder",
       [&] {
         std::filesystem::create_directories(profiles());
         tree_.link("data/orvex/sandbox/" + profile_name(ws_), tree_.dir("planted"));
       },
       ws_, "profile_folder"},
      {"a file in the link's place",
       [&] {
         std::filesystem::remove(folder);
         std::filesystem::create_directories(folder);
         tree_.file("data/orvex/sandbox/" + profile_name(ws_) + "/orvex_ws");
       },
       ws_, "mklink_junction"},
  };
  for (const Case& c : cases) {
    g_env = {{"XDG_DATA_HOME", data_}};
    c.arrange();
    auto profile = prepare(c.root);
    ASSERT_FALSE(profile.has_value()) << c.what;
    EXPECT_EQ(profile.error().code, protocol::ErrorCode::PermissionDenied) << c.what;
    EXPECT_FALSE(profile.error().retryable) << c.what;
    EXPECT_THAT(profile.error().message, StartsWith("AppContainer FS sürücüsü: ")) << c.what;
    EXPECT_EQ(profile.error().details, (protocol::Json{{"driver", "linux_landlock"},
                                             {"reason", "os_sandbox_unavailable"},
                                             {"stage", c.stage}}))
        << c.what;
  }
  // The planted link was never followed.
  EXPECT_TRUE(std::filesystem::is_empty(tree_.path("planted")));
}

TEST_F(WorkspaceProfileTest, ProfilesLiveUnderTheUsersDataFolder) {
  struct Case {
    std::map<std::string, std::string> env;
    std::optional<std::string> base;
  };
  const Case cases[] = {
      {{{"XDG_DATA_HOME", "/d"}, {"HOME", "/h"}}, "/d/orvex/sandbox"},
      {{{"XDG_DATA_HOME", "d"}, {"HOME", "/h"}}, "/h/.local/share/orvex/sandbox"},
      {{{"XDG_DATA_HOME", ""}, {"HOME", "/h/"}}, "/h/.local/share/orvex/sandbox"},
      {{{"HOME", "/"}}, "/.local/share/orvex/sandbox"},
      {{{"XDG_DATA_HOME", "d"}, {"HOME", "h"}}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) {
    g_env = c.env;
    EXPECT_EQ(profiles_base(fake_env), c.base) << c.base.value_or("none");
  }
}

TEST_F(WorkspaceProfileTest, ConcurrentPreparationsAllSucceed) {
  constexpr int kThreads = 16;
  std::vector<std::string> outcomes(kThreads);
  std::vector<std::thread> threads;
  for (int index = 0; index < kThreads; ++index) {
    threads.emplace_back([&, index] {
      auto profile = prepare(ws_);
      outcomes[index] = profile ? profile->link : "error: " + profile.error().message;
    });
  }
  for (std::thread& thread : threads) thread.join();
  const std::string link = profiles() + "/" + profile_name(ws_) + "/orvex_ws";
  for (const std::string& outcome : outcomes) EXPECT_EQ(outcome, link);
  EXPECT_EQ(link_target(link), ws_);
}

// ---------------------------------------------------------------------------
// The launcher: the program, the working folder, the rules and the choice of
// confinement.

void expect_launch_error(const protocol::RuntimeError& error, const std::string& stage,
                         const std::string& message) {
  EXPECT_EQ(error.code, protocol::ErrorCode::PermissionDenied);
  EXPECT_FALSE(error.retryable);
  EXPECT_EQ(error.message, "AppContainer FS sürücüsü: " + message);
  EXPECT_EQ(error.details, (protocol::Json{{"driver", "linux_landlock"},
                                 {"reason", "os_sandbox_unavailable"},
                                 {"stage", stage}}));
}

TEST(ResolveExe, FindsSystemProgramsAndAbsolutePathEntriesOnly) {
  TempTree tree;
  const std::string name = "orvex-only-here";
  for (const std::string& place : {tree.file(name, "#!/bin/sh\n"), tree.file("bin/" + name, "#!/bin/sh\n")})
    ASSERT_EQ(::chmod(place.c_str(), 0755), 0);
  tree.file("plain/" + name, "not executable");
  ScopedCwd cwd(tree.base());

  struct Found {
    std::string program;
    std::string path_variable;
    std::string expected;
  };
  const Found found[] = {
      {"bash", "", "/usr/bin/bash"},
      {name, tree.path("bin"), tree.path("bin/" + name)},
      {name, "/nowhere:" + tree.path("bin"), tree.path("bin/" + name)},
      {"/usr/bin/env", "", "/usr/bin/env"},
      {tree.path(name), "", tree.path(name)},
  };
  for (const Found& f : found) {
    g_env = {{"PATH", f.path_variable}};
    auto path = resolve_exe(f.program, fake_env);
    ASSERT_TRUE(path.has_value()) << f.program << ": " << path.error().message;
    EXPECT_EQ(*path, f.expected) << f.program;
  }

  struct Missing {
    std::string program;
    std::string path_variable;
    std::string message;
  };
  const Missing missing[] = {
      // The working folder holds the program, but it is never searched.
      {name, "", "executable not found on PATH: " + name},
      {name, ".:bin::./bin", "executable not found on PATH: " + name},
      {name, tree.path("plain"), "executable not found on PATH: " + name},
      {"orvex-no-such-program", "/usr/local/bin", "executable not found on PATH: orvex-no-such-program"},
      // A PATH without the program: the system folders are not searched.
      {"env", "/nowhere", "executable not found on PATH: env"},
      {"", "/usr/bin", "executable not found on PATH: "},
      {"/nonexistent/tool", "/usr/bin", "executable not found: /nonexistent/tool"},
      {"no/such/tool", "/usr/bin", "executable not found: no/such/tool"},
      {"/usr/bin", "/usr/bin", "executable not found: /usr/bin"},
      {tree.path("plain/" + name), "", "executable not found: " + tree.path("plain/" + name)},
  };
  for (const Missing& m : missing) {
    g_env = {{"PATH", m.path_variable}};
    auto path = resolve_exe(m.program, fake_env);
    ASSERT_FALSE(path.has_value()) << m.program << " with PATH " << m.path_variable;
    expect_launch_error(path.error(), "resolve_exe", m.message);
  }
  g_env.clear();
}

TEST(ResolveExe, RelativePathIsTakenFromTheRuntimesFolderAndMadeAbsolute) {
  TempTree tree;
  tree.file("tools/run.sh", "#!/bin/sh\n");
  ASSERT_EQ(::chmod(tree.path("tools/run.sh").c_str(), 0755), 0);
  ScopedCwd cwd(tree.base());
  auto path = resolve_exe("tools/run.sh");
  ASSERT_TRUE(path.has_value()) << path.error().message;
  // The child execs from its own working folder, so a relative text would
  // name another file there.
  EXPECT_EQ(*path, tree.path("tools/run.sh"));
}

TEST(LaunchFolder, MapsTheWorkspaceOntoTheProfileLink) {
  TempTree tree;
  const std::string ws = tree.dir("ws");
  tree.dir("ws/sub/deeper");
  tree.dir("ws2");
  tree.dir("profile");
  const WorkspaceProfile profile{"orvex.fs.0", ws, tree.path("profile"),
                                 tree.link("profile/orvex_ws", ws)};
  tree.link("ws/escape", tree.dir("outside"));
  tree.link("ws/inner", "sub");

  struct Case {
    std::string cwd;
    std::string expected;
  };
  const Case inside[] = {
      {ws, profile.link},
      {ws + "/", profile.link},
      {ws + "/sub", profile.link + "/sub"},
      {ws + "/sub/deeper/..", profile.link + "/sub"},
      {ws + "/inner", profile.link + "/sub"},
      {profile.link, profile.link},
      {profile.link + "/sub/deeper", profile.link + "/sub/deeper"},
      // A folder that does not exist yet is mapped as written.
      {ws + "/missing", profile.link + "/missing"},
      {profile.link + "/missing", profile.link + "/missing"},
  };
  for (const Case& c : inside) {
    auto folder = launch_folder(profile, c.cwd);
    ASSERT_TRUE(folder.has_value()) << c.cwd << ": " << folder.error().message;
    EXPECT_EQ(*folder, c.expected) << c.cwd;
  }
  const Case outside[] = {
      {tree.path("ws2"), tree.path("ws2")},
      {tree.path("ws/escape"), tree.path("outside")},
      {tree.path("profile"), tree.path("profile")},
      {tree.base(), tree.base()},
      {"/", "/"},
  };
  for (const Case& c : outside) {
    auto folder = launch_folder(profile, c.cwd);
    ASSERT_FALSE(folder.has_value()) << c.cwd;
    expect_launch_error(folder.error(), "cwd_outside_workspace", c.expected + " workspace dışında");
  }
}

// The covered folders: the shared ones that exist, and the home folder unless
// it lies in a folder the child may read or in one already covered.
TEST(HiddenFolders, CoverTheUsersFoldersButNeverWhatTheChildMayRead) {
  TempTree tree;
  const std::string own_home = tree.dir("home");  // below /tmp, so covered with it
  for (const std::string& home : {std::string("/root"), std::string("/home/someone"),
                                  std::string("/usr/share"), std::string("/"), own_home,
                                  std::string("relative")}) {
    g_env = {{"HOME", home}};
    const std::vector<std::string> hidden = hidden_folders(fake_env);
    EXPECT_EQ(std::count(hidden.begin(), hidden.end(), "/tmp"), 1) << home;
    for (const std::string& folder : hidden) {
      EXPECT_EQ(std::count(hidden.begin(), hidden.end(), folder), 1) << home << " " << folder;
      for (const char* readable : {"/usr", "/etc", "/opt", "/proc", "/lib", "/bin"})
        EXPECT_FALSE(folder == readable || folder.starts_with(std::string(readable) + "/"))
            << home << " " << folder;
      for (const std::string& other : hidden)
        EXPECT_FALSE(other != folder && folder.starts_with(other + "/")) << folder << " " << other;
    }
  }
  g_env.clear();
}

TEST(SandboxPathRules, RightsAreWhatTheAbiHandles) {
  const WorkspaceProfile profile{"orvex.fs.0", "/w/ws", "/d/p", "/d/p/orvex_ws"};
  using namespace landlock;
  struct Case {
    int abi;
    std::uint64_t handled;
    std::uint64_t devices;
  };
  const Case cases[] = {
      {1, 0x1FFF, kReadFile | kWriteFile},
      {3, 0x7FFF, kReadFile | kWriteFile | kTruncate},
      {7, 0xFFFF, kReadFile | kWriteFile | kTruncate | kIoctlDev},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(handled_fs_rights(c.abi), c.handled) << c.abi;
    const std::vector<PathRule> rules = sandbox_path_rules(profile, c.abi);
    std::map<std::string, std::uint64_t> rights;
    for (const PathRule& rule : rules) {
      EXPECT_EQ(rule.rights & ~c.handled, 0U) << c.abi << " " << rule.path;
      rights[rule.path] = rule.rights;
    }
    EXPECT_EQ(rules.size(), rights.size()) << "one rule per path";
    EXPECT_EQ(rights.at("/w/ws"), c.handled);
    EXPECT_EQ(rights.at("/d/p"), c.handled);
    for (const char* folder : {"/usr", "/bin", "/sbin", "/lib", "/lib64", "/etc", "/opt"})
      EXPECT_EQ(rights.at(folder), kExecute | kReadFile | kReadDir) << folder;
    EXPECT_EQ(rights.at("/proc"), kReadFile | kReadDir);
    for (const char* device : {"/dev/null", "/dev/zero", "/dev/full", "/dev/random", "/dev/urandom"})
      EXPECT_EQ(rights.at(device), c.devices) << c.abi << " " << device;
    for (const char* never : {"/", "/tmp", "/home", "/root", "/var", "/run", "/dev", "/d", "/h",
                              "/h/.config", "/h/.config/git", "/h/.git-credentials"})
      EXPECT_EQ(rights.count(never), 0U) << never;
  }
  EXPECT_EQ(handled_fs_rights(0), 0U);
  g_env.clear();
}

TEST(SandboxPathRules, MissingWorkspaceFailsTheRuleset) {
  SKIP_WITHOUT_LANDLOCK();
  TempTree tree;
  const WorkspaceProfile profile{"orvex.fs.0", tree.path("gone"), tree.dir("p"),
                                 tree.path("p/orvex_ws")};
  auto ruleset = build_ruleset(profile, landlock::abi_version());
  ASSERT_FALSE(ruleset.has_value());
  EXPECT_EQ(ruleset.error().details->at("stage"), "landlock_add_rule");
  EXPECT_THAT(ruleset.error().message, HasSubstr(tree.path("gone")));
}

TEST(ChildConfinementChoice, NamespaceBeforeUserNamespaceBeforeSocketFilter) {
  using Network = ChildConfinement::Network;
  const std::string own = std::to_string(::geteuid()) + " " + std::to_string(::geteuid()) + " 1";
  const std::string own_group =
      std::to_string(::getegid()) + " " + std::to_string(::getegid()) + " 1";
  struct Case {
    SandboxSupport support;
    bool cut_network;
    Network network;
    bool lock_root;
  };
  const Case cases[] = {
      {{7, true, true, true, true}, true, Network::OwnNamespace, true},
      {{7, true, false, true, false}, true, Network::OwnNamespace, false},
      {{7, false, true, true, false}, true, Network::UserNamespace, true},
      {{7, false, true, true, true}, true, Network::UserNamespace, true},
      {{7, false, false, true, false}, true, Network::SocketFilter, false},
      {{7, false, false, true, true}, true, Network::SocketFilter, true},
      {{7, true, true, true, false}, false, Network::Open, false},
      {{7, true, true, true, true}, false, Network::Open, true},
  };
  for (const Case& c : cases) {
    const ChildConfinement confinement = child_confinement(c.support, c.cut_network, 42);
    EXPECT_EQ(confinement.network, c.network);
    EXPECT_EQ(confinement.lock_root, c.lock_root);
    EXPECT_EQ(confinement.landlock_ruleset, 42);
    const bool mapped = c.network == Network::UserNamespace;
    EXPECT_EQ(confinement.uid_map, mapped ? own : "");
    EXPECT_EQ(confinement.gid_map, mapped ? own_group : "");
  }
}

}  // namespace
}  // namespace orvex::runtime
