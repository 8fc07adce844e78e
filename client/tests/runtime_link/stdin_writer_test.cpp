// The child's input writer: a dead reader gives the I/O error, and closing
// frees a writer blocked on a full pipe.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

#include "runtime_link/stdin_writer.hpp"

namespace orvex::client::runtime_link {
namespace {

using namespace std::chrono_literals;

// Creates a close-on-exec pipe whose ends are held in UniqueFd, so each end closes when it is
// reset or destroyed.
struct Pipe {
  Pipe() {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    read_end.reset(fds[0]);
    write_end.reset(fds[1]);
  }
  platform::UniqueFd read_end;
  platform::UniqueFd write_end;
};

TEST(StdinWriter, WritesWholeLinesAndReportsABrokenPipe) {
  ::signal(SIGPIPE, SIG_IGN);
  Pipe pipe;
  StdinWriter writer(std::move(pipe.write_end));
  ASSERT_TRUE(writer.write_line("{\"a\":1}").has_value());
  char buffer[16] = {};
  // 8 bytes: the 7 characters of the JSON plus the newline that write_line appends.
  ASSERT_EQ(::read(pipe.read_end.get(), buffer, sizeof buffer), 8);
  EXPECT_STREQ(buffer, "{\"a\":1}\n");
  pipe.read_end.reset();
  auto failed = writer.write_line("x");
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind, WriteFailure::Io);
  EXPECT_EQ(failed.error().text, "Broken pipe");
}

TEST(StdinWriter, CloseFreesAWriterBlockedOnAFullPipe) {
  Pipe pipe;
  StdinWriter writer(std::move(pipe.write_end));
  std::thread blocked([&] {
    // 1 << 20 bytes is 1 MiB, and nothing reads the pipe, so this write blocks until close() from
    // the main thread.
    auto result = writer.write_line(std::string(1 << 20, 'x'));  // more than the pipe holds
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, WriteFailure::Closed);
  });
  // The pause lets the thread block inside write_line before close(). The thread expects Closed,
  // not Io.
  std::this_thread::sleep_for(50ms);
  writer.close();
  blocked.join();
  EXPECT_EQ(writer.write_line("y").error().kind, WriteFailure::Closed);
}

}  // namespace
}  // namespace orvex::client::runtime_link
