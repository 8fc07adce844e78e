/*
 * Runs HttpsFeedTransport::stream against a RawHttpServer that answers with one fixed raw reply,
 * and records what reaches the BodySink in a Received. The tests cover a body with Content-Length,
 * a chunked body, a body shorter than its length, a sink that refuses midway, and an error status.
 */
#include <gtest/gtest.h>

#include "platform/raw_http_server.hpp"
#include "update/https_feed_transport.hpp"

namespace orvex::client::update {
namespace {

using testing::RawHttpServer;
using testing::RawReply;

// started counts calls, so a test can check that the sink was started exactly once, or not at all.
struct Received {
  int started = 0;
  std::optional<std::uint64_t> length;
  std::string body;
};

std::expected<void, std::string> stream_from(const RawReply& reply, Received& received,
                                             std::function<bool(const std::string&)> refuse = {}) {
  RawHttpServer server([&](const std::string&) { return reply; });
  HttpsFeedTransport transport({.feed = {}, .package = {std::chrono::seconds(5), std::chrono::milliseconds(500)}});
  BodySink sink;
  sink.started = [&](std::optional<std::uint64_t> length) {
    ++received.started;
    received.length = length;
  };
  sink.chunk = [&](std::string_view piece) -> std::expected<void, std::string> {
    received.body.append(piece);
    // refuse sees the whole body received so far, so a test can stop the transfer after a total
    // byte count.
    if (refuse && refuse(received.body)) return std::unexpected("package too large");
    return {};
  };
  return transport.stream(server.url() + "/p", sink);
}

TEST(HttpsFeedTransportTest, GivesTheLengthWhenTheServerSendsIt) {
  Received received;
  auto done = stream_from({"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello"}, received);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(received.started, 1);
  EXPECT_EQ(received.length, 5u);
  EXPECT_EQ(received.body, "hello");
}

TEST(HttpsFeedTransportTest, AChunkedBodyHasNoLength) {
  Received received;
  auto done = stream_from(
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n"},
      received);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(received.started, 1);
  EXPECT_EQ(received.length, std::nullopt);
  EXPECT_EQ(received.body, "abcde");
}

TEST(HttpsFeedTransportTest, ABodyShorterThanItsLengthFails) {
  Received received;
  EXPECT_FALSE(stream_from({"HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\nonly this"}, received));
  Received held;
  // The short body must fail both when the reply says Connection: close and when it does not.
  EXPECT_FALSE(stream_from({"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly this", true}, held));
}

TEST(HttpsFeedTransportTest, TheSinksRefusalEndsTheTransferWithItsReason) {
  Received received;
  // A 1 MiB body whose sink refuses after 1000 bytes. A received body smaller than the full one
  // shows the transfer stopped early.
  const std::string body(1 << 20, 'x');
  auto done = stream_from({"HTTP/1.1 200 OK\r\nContent-Length: 1048576\r\nConnection: close\r\n\r\n" + body},
                          received, [](const std::string& so_far) { return so_far.size() > 1000; });
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "package too large");
  EXPECT_LT(received.body.size(), body.size());
}

// The status is reported before started, so the sink sees neither a start nor any bytes.
TEST(HttpsFeedTransportTest, AnErrorStatusIsAnErrorWithoutABody) {
  Received received;
  auto done = stream_from({"HTTP/1.1 404 Not Found\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}"}, received);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "the server answered with status 404");
  EXPECT_EQ(received.started, 0);
  EXPECT_EQ(received.body, "");
}

}  // namespace
}  // namespace orvex::client::update
