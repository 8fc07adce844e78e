/*
 * A one-thread HTTP/1.1 server on a kernel-chosen loopback port. It accepts one connection at a
 * time and reads until the head and its Content-Length body have arrived, or until 2 s pass with
 * no data. It records the text, writes the handler's reply, then closes or holds the connection.
 * The recorded requests are shared with the test thread under mutex_. Held descriptors are closed
 * only by the destructor, after the thread has been joined.
 */
#include "platform/raw_http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

namespace orvex::client::testing {
namespace {

// Both spellings are 15 characters long, hence the offset of 15. strtoul skips the space after the
// colon. Any other casing, or no header, counts as a body of 0.
std::size_t content_length(const std::string& head) {
  for (const char* name : {"Content-Length:", "content-length:"}) {
    if (auto at = head.find(name); at != std::string::npos) return std::strtoul(head.c_str() + at + 15, nullptr, 10);
  }
  return 0;
}

}  // namespace

RawHttpServer::RawHttpServer(Handler handler) : handler_(std::move(handler)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // A zeroed port makes the kernel pick a free one, which getsockname then reads back.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(listener_, 16);
  socklen_t length = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  // The thread starts last, once port_ is set.
  thread_ = std::thread([this] { serve(); });
}

RawHttpServer::~RawHttpServer() {
  // Shutting down the listener wakes the poll, and the 50 ms poll timeout bounds how long
  // stopping_ can go unseen. held_ is closed only after the join, because answer may still be
  // adding to it.
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  thread_.join();
  ::close(listener_);
  for (int fd : held_) ::close(fd);
}

std::vector<std::string> RawHttpServer::requests() const {
  // Returns a copy, so the caller can read it while the server thread keeps appending.
  std::lock_guard lock(mutex_);
  return requests_;
}

void RawHttpServer::serve() {
  while (!stopping_) {
    pollfd waiting{listener_, POLLIN, 0};
    if (::poll(&waiting, 1, 50) <= 0) continue;
    int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    answer(connection);
  }
}

void RawHttpServer::answer(int connection) {
  std::string request;
  char buffer[4096];
  std::size_t head_end = std::string::npos;
  // The limit is worked out again on each pass from the head as it stands. For example, a head
  // ending at 120 with "Content-Length: 70000" needs 120 + 4 + 70000 bytes.
  while (head_end == std::string::npos || request.size() < head_end + 4 + content_length(request.substr(0, head_end))) {
    pollfd waiting{connection, POLLIN, 0};
    if (::poll(&waiting, 1, 2000) <= 0) break;
    auto got = ::read(connection, buffer, sizeof buffer);
    if (got <= 0) break;
    request.append(buffer, static_cast<std::size_t>(got));
    head_end = request.find("\r\n\r\n");
  }
  {
    std::lock_guard lock(mutex_);
    // The request is recorded before the handler runs, so it is visible even when the reply holds
    // the connection.
    requests_.push_back(request);
  }
  RawReply reply = handler_(request);
  std::size_t written = 0;
  while (written < reply.bytes.size()) {
    // MSG_NOSIGNAL turns a closed peer into a send failure instead of a SIGPIPE.
    auto put = ::send(connection, reply.bytes.data() + written, reply.bytes.size() - written, MSG_NOSIGNAL);
    if (put <= 0) break;
    written += static_cast<std::size_t>(put);
  }
  if (reply.hold) {
    std::lock_guard lock(mutex_);
    held_.push_back(connection);
  } else {
    ::close(connection);
  }
}

}  // namespace orvex::client::testing
