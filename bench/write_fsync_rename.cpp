// The least a careful program does to replace a file: read all of stdin,
// write it to a temporary file beside the target, flush it, rename it over
// the target and flush the folder. The yardstick for file.write.
//
// Usage: write_fsync_rename <target> < content
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Prints which step failed and errno's text, then exits with status 1. Callers invoke it straight
// after the failing call, so errno still belongs to that call.
[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "write_fsync_rename: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

// Owns one descriptor and closes it when the scope ends. A negative value from a failed open is
// kept but never closed. Copying is deleted so the descriptor is closed only once.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Reads until end of file in 64 KiB chunks and retries a read that a signal interrupted. Any other
// read error ends the program.
std::string read_all(int fd) {
  std::string data;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      data.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0) {
      return data;
    } else if (errno != EINTR) {
      die("stdin");
    }
  }
}

// Loops because write may take fewer bytes than asked. For example, 100000 bytes might go as 65536
// and then 34464.
void write_all(int fd, const std::string& data, const std::string& name) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t put = ::write(fd, data.data() + done, data.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) die(name);
    done += static_cast<std::size_t>(put);
  }
}

// "a/b/c" gives "a/b", "/c" gives "/", and "c" with no slash gives ".".
std::string folder_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_fsync_rename <target> < content\n");
    return 2;
  }
  const std::string target = argv[1];
  const std::string data = read_all(STDIN_FILENO);

  // mkostemp replaces the six X's in place, so afterwards temp names the real file. Keeping it
  // beside the target keeps the rename on the same file system.
  std::string temp = target + ".tmp.XXXXXX";
  {
    const Fd file(::mkostemp(temp.data(), O_CLOEXEC));
    if (file.get() < 0) die(temp);
    write_all(file.get(), data, temp);
    // The fsync puts the content on disk before the name points at it. The enclosing block closes
    // the file before the rename.
    if (::fsync(file.get()) != 0) die(temp);
  }
  // On failure the temporary file is removed so that no stray file is left behind.
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    ::unlink(temp.c_str());
    die(target);
  }
  const std::string folder_name = folder_of(target);
  // Syncing the folder makes the rename itself durable, not just the file's content.
  const Fd folder(::open(folder_name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0 || ::fsync(folder.get()) != 0) die(folder_name);
  return 0;
}
