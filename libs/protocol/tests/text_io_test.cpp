// The line reader and the NDJSON writer over real pipes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <future>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "protocol/line_reader.hpp"
#include "protocol/ndjson_writer.hpp"

namespace orvex::protocol {
namespace {

// ---- pipes ---------------------------------------------------------------------

class Pipe {
 public:
  Pipe() {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    read_fd_ = fds[0];
    write_fd_ = fds[1];
  }
  ~Pipe() {
    close_read();
    close_write();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  int read_fd() const { return read_fd_; }
  int write_fd() const { return write_fd_; }
  void close_read() { close_fd(read_fd_); }
  void close_write() { close_fd(write_fd_); }

 private:
  // Resetting to -1 lets close_write run early and the destructor run later without closing the
  // same descriptor number twice.
  static void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  int read_fd_ = -1;
  int write_fd_ = -1;
};

// Writes `bytes` to the pipe from another thread and closes its write end.
std::thread feed(Pipe& pipe, std::string bytes) {
  // The thread holds the pipe by reference, so every caller joins it before the Pipe goes out of
  // scope.
  return std::thread([&pipe, bytes = std::move(bytes)] {
    std::string_view rest = bytes;
    while (!rest.empty()) {
      // A full pipe buffer can make write take only part of the bytes; the loop drops what went
      // out and writes the rest.
      const ssize_t written = ::write(pipe.write_fd(), rest.data(), rest.size());
      if (written <= 0) break;
      rest.remove_prefix(static_cast<std::size_t>(written));
    }
    // This runs even after a failed write, so the reader reaches end of input instead of waiting.
    pipe.close_write();
  });
}

// Everything readable from `fd` until end of input.
std::future<std::string> drain(int fd) {
  // Reading on its own thread keeps writers on the same pipe from blocking on a full buffer. get()
  // returns only once every write end is closed, so each test closes its write end first.
  return std::async(std::launch::async, [fd] {
    std::string all;
    char buffer[65536];
    while (true) {
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got <= 0) break;
      all.append(buffer, static_cast<std::size_t>(got));
    }
    return all;
  });
}

// ---- LineReader ----------------------------------------------------------------

struct ReaderCase {
  std::string name;
  std::string input;
  std::vector<std::string> lines;
};

std::vector<ReaderCase> reader_cases() {
  // Longer than any buffer size used below, so one line spans several reads.
  const std::string long_line(20000, 'x');
  // 8191 bytes put the next byte last in an 8192-byte read, so a CRLF pair or a two-byte ş can
  // straddle two reads.
  const std::string boundary(8191, 'y');
  // Only a carriage return right before a line feed is removed, and a last line without a line
  // feed is still returned.
  return {
      {"empty", "", {}},
      {"two lines", "a\nb\n", {"a", "b"}},
      {"last line without line feed", "a\nb", {"a", "b"}},
      {"carriage returns", "a\r\nb\r\n", {"a", "b"}},
      {"only one carriage return dropped", "a\r\r\n", {"a\r"}},
      {"inner carriage return", "a\rb\n", {"a\rb"}},
      {"empty lines", "\n\n\r\n", {"", "", ""}},
      {"turkish", "ş\nğüİ", {"ş", "ğüİ"}},
      {"long line", long_line + "\nz\n", {long_line, "z"}},
      {"line of the buffer size", std::string(8192, 'k') + "\n", {std::string(8192, 'k')}},
      {"carriage return at the boundary", boundary + "\r\nz", {boundary, "z"}},
      {"character across the boundary", boundary + "ş\n", {boundary + "ş"}},
  };
}

// Keeps reading until the first result that is not a LineRead, which stays as the last element.
std::vector<ReadResult> read_all(LineReader& reader) {
  std::vector<ReadResult> results;
  while (true) {
    results.push_back(reader.next());
    if (!std::holds_alternative<LineRead>(results.back())) return results;
  }
}

TEST(LineReaderTest, SplitsLinesWhateverTheBufferSize) {
  // One-byte and three-byte buffers split CRLF pairs and multi-byte characters across reads, so
  // the output must not depend on where reads end.
  for (const std::size_t buffer_size : {std::size_t{1}, std::size_t{3}, std::size_t{8192}}) {
    for (const ReaderCase& c : reader_cases()) {
      SCOPED_TRACE(c.name + ", buffer " + std::to_string(buffer_size));
      Pipe pipe;
      std::thread writer = feed(pipe, c.input);
      LineReader reader(pipe.read_fd(), buffer_size);
      const std::vector<ReadResult> results = read_all(reader);
      // Joined only after reading, since the writer may block until the reader empties the pipe.
      writer.join();
      std::vector<std::string> lines;
      for (const ReadResult& result : results) {
        if (const auto* line = std::get_if<LineRead>(&result)) lines.push_back(line->text);
      }
      EXPECT_EQ(lines, c.lines);
      EXPECT_TRUE(std::holds_alternative<EndOfInput>(results.back()));
      EXPECT_TRUE(std::holds_alternative<EndOfInput>(reader.next()));
    }
  }
}

TEST(LineReaderTest, ALineOverTheLimitIsAReadFailureAfterTheGoodLines) {
  for (const std::size_t buffer_size : {std::size_t{1}, std::size_t{8192}}) {
    Pipe pipe;
    // The 1011 bytes fit in the pipe buffer, so the writer finishes and the join returns even
    // though the reader stops before the z bytes.
    std::thread writer = feed(pipe, "1234\n12345\n" + std::string(1000, 'z'));  // fits the pipe
    // With 4 as the third argument, "1234" passes at exactly 4 bytes and "12345" fails at 5.
    LineReader reader(pipe.read_fd(), buffer_size, 4);
    const std::vector<ReadResult> results = read_all(reader);
    writer.join();
    ASSERT_EQ(results.size(), 2U);
    EXPECT_EQ(std::get<LineRead>(results[0]).text, "1234");
    ASSERT_TRUE(std::holds_alternative<ReadFailure>(results[1]));
    EXPECT_EQ(std::get<ReadFailure>(results[1]).error, "line too long");
  }
}

TEST(LineReaderTest, InvalidUtf8IsAReadFailureAfterTheGoodLines) {
  // A bad byte inside a line, an unfinished sequence before a line feed, and one cut off by end of
  // input.
  const std::vector<std::string> inputs = {
      "ok\nsecond\nb\xFF" "ad\nafter\n",
      "ok\nsecond\n\xC3\n",
      "ok\nsecond\ntail\xE2\x82",
  };
  for (const std::string& input : inputs) {
    SCOPED_TRACE(testing::PrintToString(input));
    Pipe pipe;
    std::thread writer = feed(pipe, input);
    LineReader reader(pipe.read_fd());
    const std::vector<ReadResult> results = read_all(reader);
    writer.join();
    // Three results means nothing after the failure comes back, not even the valid "after" line of
    // the first input.
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(std::get<LineRead>(results[0]).text, "ok");
    EXPECT_EQ(std::get<LineRead>(results[1]).text, "second");
    const auto* failure = std::get_if<ReadFailure>(&results[2]);
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->error, "stream did not contain valid UTF-8");
  }
}

TEST(LineReaderTest, ASystemErrorIsAReadFailure) {
  // Descriptor -1 makes read fail with EBADF; the expected text is the system message followed by
  // the errno number.
  LineReader reader(-1);
  const ReadResult result = reader.next();
  const auto* failure = std::get_if<ReadFailure>(&result);
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(failure->error, "Bad file descriptor (os error 9)");
}

// ---- NdjsonWriter --------------------------------------------------------------

TEST(NdjsonWriterTest, WritesTheLineAndOneLineFeed) {
  Pipe pipe;
  // Draining starts before any write, and the write end is closed before get() so the drain sees
  // end of input.
  auto received = drain(pipe.read_fd());
  {
    NdjsonWriter writer(pipe.write_fd());
    EXPECT_TRUE(writer.write_line(R"({"a":1})").has_value());
    EXPECT_TRUE(writer.write_line("").has_value());
    EXPECT_TRUE(writer.write_line("ş").has_value());
  }
  pipe.close_write();
  // write_line adds one line feed per call, so the empty line shows as two line feeds in a row.
  EXPECT_EQ(received.get(), "{\"a\":1}\n\nş\n");
}

TEST(NdjsonWriterTest, ConcurrentLinesNeverInterleave) {
  constexpr int kThreads = 2;
  constexpr int kLines = 100;
  // Longer than a pipe's atomic write size, so unlocked writes could mix.
  constexpr std::size_t kLength = 10000;
  Pipe pipe;
  auto received = drain(pipe.read_fd());
  NdjsonWriter writer(pipe.write_fd());
  std::vector<std::thread> threads;
  // int rather than bool, because vector<bool> packs elements into shared bits and two threads
  // writing them would race.
  std::vector<int> ok(kThreads, 1);  // one slot per thread
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&writer, &ok, t] {
      for (int i = 0; i < kLines; ++i) {
        const std::string head = std::to_string(t) + ":" + std::to_string(i) + ":";
        // The head names the thread and the index, and the body letter names the thread, so any
        // mixed line breaks the equality below.
        const std::string line = head + std::string(kLength, static_cast<char>('a' + t));
        if (!writer.write_line(line)) ok[t] = 0;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  pipe.close_write();
  EXPECT_EQ(ok, std::vector<int>(kThreads, 1));

  std::istringstream lines(received.get());
  std::vector<int> next_index(kThreads, 0);
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    ++count;
    const int t = line[0] - '0';
    ASSERT_TRUE(t >= 0 && t < kThreads) << line.substr(0, 20);
    // next_index also requires each thread's lines to arrive in the order that thread wrote them.
    const std::string head = std::to_string(t) + ":" + std::to_string(next_index[t]++) + ":";
    ASSERT_EQ(line, head + std::string(kLength, static_cast<char>('a' + t)))
        << "line " << count << " is mixed";
  }
  EXPECT_EQ(count, kThreads * kLines);
}

TEST(NdjsonWriterTest, MultiMegabyteLineIsWrittenWhole) {
  // At 5 MiB + 7 bytes, far beyond a pipe buffer, the line only gets through in many pieces while
  // drain empties the pipe. The braces show that neither end was lost.
  std::string line(5 * 1024 * 1024 + 7, 'm');
  line.front() = '{';
  line.back() = '}';
  Pipe pipe;
  auto received = drain(pipe.read_fd());
  NdjsonWriter writer(pipe.write_fd());
  EXPECT_TRUE(writer.write_line(line).has_value());
  pipe.close_write();
  EXPECT_EQ(received.get(), line + "\n");
}

TEST(NdjsonWriterTest, ClosedReaderIsAnError) {
  // Ignoring SIGPIPE makes a write with no reader fail with EPIPE instead of ending the process;
  // the setting stays for the rest of the run.
  std::signal(SIGPIPE, SIG_IGN);
  Pipe pipe;
  pipe.close_read();
  NdjsonWriter writer(pipe.write_fd());
  auto written = writer.write_line("{}");
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), "Broken pipe (os error 32)");
}

TEST(NdjsonWriterTest, EventSinkWritesEachEventAsOneLine) {
  Pipe pipe;
  auto received = drain(pipe.read_fd());
  {
    // The sink holds the writer through a shared_ptr; the block ends before the write end is
    // closed and the drain is read.
    StdoutEventSink sink(std::make_shared<NdjsonWriter>(pipe.write_fd()));
    sink.emit(R"({"kind":"event","seq":1})");
    sink.emit(R"({"kind":"event","seq":2})");
  }
  pipe.close_write();
  EXPECT_EQ(received.get(), "{\"kind\":\"event\",\"seq\":1}\n{\"kind\":\"event\",\"seq\":2}\n");
}

}  // namespace
}  // namespace orvex::protocol
