// Hostile and malformed requests get a status and a short JSON error (or a
// closed connection), never a crash; the service keeps serving. A burst of
// connections leaves no descriptor or thread behind.
#include <gtest/gtest.h>

#include <dirent.h>

#include <thread>

#include "service_fixture.hpp"

namespace orvex::service::testing {
namespace {

// Counts the raw directory entries, "." and ".." included, so the counts are only compared with
// one another. A folder that cannot be opened counts as 0.
std::size_t entries_of(const char* folder) {
  std::size_t count = 0;
  if (DIR* dir = ::opendir(folder)) {
    while (::readdir(dir)) ++count;
    ::closedir(dir);
  }
  return count;
}

using namespace std::string_literals;

class HostileTest : public ServiceTest {
 protected:
  // The 300 ms request timeout is what produces the 408 for the slow client and the close of the
  // idle connection.
  HostileTest() { options_.request_timeout = 300ms; }
  // Runs after every test here, so each hostile input must leave the service answering /health.
  void TearDown() override { EXPECT_EQ(call("GET", "/health").status, 200); }

  // A fresh connection for each payload. If the service closes without answering, read_reply
  // returns a default reply and the status checks fail.
  RawReply raw(const std::string& bytes) {
    RawConnection connection(service_->port());
    connection.send(bytes);
    return connection.read_reply(3s);
  }
};

TEST_F(HostileTest, OversizedBodyIs413) {
  RawConnection connection(service_->port());
  // Declares 64 MiB plus one byte, which is 67108865, but sends only "{", so the 413 has to come
  // from the header alone, before any body arrives.
  connection.send("POST /v1/auth/login HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string((64u << 20) + 1) +
                  "\r\n\r\n{");
  RawReply reply = connection.read_reply(3s);
  EXPECT_EQ(reply.status, 413);
  EXPECT_TRUE(reply.json().contains("error"));
}

TEST_F(HostileTest, MalformedRequestsAre400) {
  // In order: no request line, a bare CR inside a value, a space in a header name, two conflicting
  // lengths, a negative length, a chunk size that is not hex, and a NUL in the target. The s
  // suffix keeps the bytes after the NUL.
  const std::vector<std::string> requests{
      "GARBAGE\r\n\r\n",
      "GET /health HTTP/1.1\r\nHost: x\r\nX-Bad: a\rb\r\n\r\n",
      "GET /health HTTP/1.1\r\nHost: x\r\nBad Name: v\r\n\r\n",
      "GET /health HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab",
      "GET /health HTTP/1.1\r\nHost: x\r\nContent-Length: -5\r\n\r\n",
      "POST /v1/auth/login HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nZZ\r\n",
      "GET /he\0alth HTTP/1.1\r\nHost: x\r\n\r\n"s,
  };
  for (const std::string& request : requests) {
    RawReply reply = raw(request);
    EXPECT_EQ(reply.status, 400) << request;
    EXPECT_TRUE(reply.json().contains("error")) << request;
  }
}

TEST_F(HostileTest, HugeHeadersAre431) {
  // A single header value of 100000 bytes.
  RawReply reply = raw("GET /health HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(100000, 'a') + "\r\n\r\n");
  EXPECT_EQ(reply.status, 431);
}

TEST_F(HostileTest, HostileJsonBodies) {
  // In order: 100000 nested brackets, an invalid UTF-8 byte in a string, a leading UTF-8 byte
  // order mark, a number outside the double range, and a lone NUL byte.
  const std::vector<std::string> bodies{std::string(100000, '['), "{\"email\":\"\xff\",\"password\":\"x\"}",
                                        "\xef\xbb\xbf{\"email\":\"a@b.c\",\"password\":\"x\"}", "{\"email\":\"a@b.c\",\"password\":1e999}",
                                        std::string(1, '\0')};
  for (const std::string& body : bodies) {
    RawReply reply = call_text("POST", "/v1/auth/register", body);
    EXPECT_EQ(reply.status, 400);
    EXPECT_TRUE(reply.json().contains("error"));
  }
}

TEST_F(HostileTest, HeaderInjectionThroughPathsDoesNotReachTheReply) {
  // The %0d%0a pair encodes CR LF. If it were decoded into the reply, a Set-Cookie header would
  // appear there.
  RawReply reply = call("GET", "/v1/agent/runs/x%0d%0aSet-Cookie:%20a=b", {}, account().access_token);
  EXPECT_EQ(reply.status, 404);
  EXPECT_FALSE(reply.header("set-cookie"));
}

TEST_F(HostileTest, SlowClientGets408) {
  RawConnection connection(service_->port());
  // Announces 10 body bytes but sends 1, so the request can only end through the service's
  // timeout. The service then answers 408 and closes.
  connection.send("POST /v1/auth/login HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\n{");
  RawReply reply = connection.read_reply(3s);
  EXPECT_EQ(reply.status, 408);
  EXPECT_TRUE(reply.json().contains("error"));
  EXPECT_TRUE(connection.closed_by_peer(2s));
}

TEST_F(HostileTest, IdleConnectionIsClosed) {
  RawConnection connection(service_->port());
  // Nothing is sent at all, so only the idle timeout can end the connection.
  EXPECT_TRUE(connection.closed_by_peer(3s));
}

TEST_F(HostileTest, BurstOf200ConnectionsLeavesNothingBehind) {
  std::size_t fds_before = entries_of("/proc/self/fd");
  std::size_t threads_before = entries_of("/proc/self/task");
  std::vector<RawConnection> connections;
  // All 200 connections are opened and sent before any is read, so the service holds every one of
  // them at the same time.
  for (int i = 0; i < 200; ++i) connections.emplace_back(service_->port());
  for (auto& connection : connections) ASSERT_TRUE(connection.send(request_text("GET", "/health", {})));
  for (auto& connection : connections) EXPECT_EQ(connection.read_reply().status, 200);
  std::vector<std::thread> callers;
  std::atomic<int> good{0};
  for (int i = 0; i < 8; ++i) {
    callers.emplace_back([&] {
      // 8 threads times 25 calls each gives the 200 expected below.
      for (int j = 0; j < 25; ++j) good += call("GET", "/health").status == 200;
    });
  }
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(good, 200);
  // Checked while the 200 raw connections are still open, after the callers have joined, so the
  // service must not keep an extra thread for each connection.
  EXPECT_EQ(entries_of("/proc/self/task"), threads_before);
  connections.clear();
  std::size_t fds_after = 0;
  // Waits up to about 1 s, in 10 ms steps, for the service to close its side of the released
  // connections.
  for (int i = 0; i < 100; ++i) {
    fds_after = entries_of("/proc/self/fd");
    if (fds_after <= fds_before) break;
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_LE(fds_after, fds_before);
}

}  // namespace
}  // namespace orvex::service::testing
