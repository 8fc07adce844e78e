#include "raw_client.hpp"

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orvex::service::testing {

namespace {

// Header names compare without regard to ASCII case. The cast to unsigned char keeps tolower
// defined for bytes above 0x7F.
bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

}  // namespace

// Returns the first matching header in the order received, so any later duplicates are ignored.
std::optional<std::string> RawReply::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (same_name(key, name)) return value;
  }
  return std::nullopt;
}

// No callback and exceptions switched off, so a malformed or empty body gives a discarded value
// instead of throwing.
Json RawReply::json() const { return Json::parse(body, nullptr, false); }

RawConnection::RawConnection(std::uint16_t port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A failed socket or connect leaves fd_ at -1, which send, fill and connected() all check.
  if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
  int one = 1;
  // Small request writes go out immediately instead of waiting on Nagle's algorithm, which keeps
  // the timing-based tests steady.
  if (fd_ >= 0) ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

RawConnection::RawConnection(std::uint16_t port, const std::string& trusted_ca_pem) : RawConnection(port) {
  if (fd_ < 0) return;
  tls_context_ = SSL_CTX_new(TLS_client_method());
  BIO* pem = BIO_new_mem_buf(trusted_ca_pem.data(), static_cast<int>(trusted_ca_pem.size()));
  // Only the one certificate parsed from the PEM is trusted. If parsing fails, the store stays
  // empty and the handshake fails verification.
  X509* ca = PEM_read_bio_X509(pem, nullptr, nullptr, nullptr);
  BIO_free(pem);
  if (ca) X509_STORE_add_cert(SSL_CTX_get_cert_store(tls_context_), ca);
  // X509_STORE_add_cert takes its own reference, so dropping this one is allowed, and X509_free
  // does nothing for null.
  X509_free(ca);
  SSL_CTX_set_verify(tls_context_, SSL_VERIFY_PEER, nullptr);
  tls_ = SSL_new(tls_context_);
  X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(tls_), "127.0.0.1");
  SSL_set_fd(tls_, fd_);
  // On a failed handshake the socket is closed and fd_ becomes -1, so connected() reports false.
  // The session and context are still freed by the destructor.
  if (SSL_connect(tls_) != 1) {
    ::close(std::exchange(fd_, -1));
  }
}

RawConnection::~RawConnection() {
  if (tls_) SSL_free(tls_);
  if (tls_context_) SSL_CTX_free(tls_context_);
  if (fd_ >= 0) ::close(fd_);
}

// The moved-from object is left with fd -1 and null pointers, so its destructor releases nothing.
// Vectors of connections rely on this when they grow.
RawConnection::RawConnection(RawConnection&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      tls_context_(std::exchange(other.tls_context_, nullptr)),
      tls_(std::exchange(other.tls_, nullptr)),
      ended_(other.ended_),
      buffer_(std::move(other.buffer_)) {}

ssize_t RawConnection::receive(char* into, std::size_t size) {
  if (!tls_) return ::recv(fd_, into, size, 0);
  int got = SSL_read(tls_, into, static_cast<int>(size));
  // For TLS, both a clean close (0) and an error become -1, and fill treats either as the end of
  // the connection.
  return got > 0 ? got : -1;
}

bool RawConnection::send(std::string_view bytes) {
  if (fd_ < 0) return false;
  // TLS sends in a single SSL_write and succeeds only when every byte is written.
  if (tls_) return SSL_write(tls_, bytes.data(), static_cast<int>(bytes.size())) == static_cast<int>(bytes.size());
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE that
    // would end the test process. The loop resends whatever a partial write left behind.
    ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

bool RawConnection::fill(std::chrono::milliseconds timeout) {
  if (fd_ < 0) return false;
  pollfd watched{fd_, POLLIN, 0};
  // OpenSSL may already hold decrypted bytes that poll cannot see on the socket, so in that case
  // poll is skipped and the read goes ahead at once.
  bool pending = tls_ && SSL_pending(tls_) > 0;
  if (!pending && ::poll(&watched, 1, static_cast<int>(timeout.count())) <= 0) return false;
  char chunk[65536];
  ssize_t got = receive(chunk, sizeof chunk);
  // A poll timeout returns false with ended_ still unset, while a zero-byte read or an error sets
  // it. This is how RawWebSocket::read tells a close apart from a timeout.
  if (got <= 0) {
    ended_ = true;
    return false;
  }
  buffer_.append(chunk, static_cast<std::size_t>(got));
  return true;
}

RawReply RawConnection::read_reply(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  auto left = [&] {
    // Clamped at zero because a negative poll timeout would block with no limit.
    return std::max(0ms, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
  };
  std::size_t end;
  while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
    // If the blank line never arrives before the deadline, a default reply is returned and the
    // partial head stays in buffer_.
    if (!fill(left())) return {};
  }
  std::string head = buffer_.substr(0, end);
  buffer_.erase(0, end + 4);
  RawReply reply;
  std::size_t line_end = head.find("\r\n");
  std::string status_line = head.substr(0, line_end);
  // In "HTTP/1.1 200 OK" the code starts at offset 9, and atoi reads 200 there. A status line
  // shorter than 12 characters leaves the status at its default.
  if (status_line.size() >= 12) reply.status = std::atoi(status_line.c_str() + 9);
  std::size_t at = line_end == std::string::npos ? head.size() : line_end + 2;
  while (at < head.size()) {
    std::size_t next = head.find("\r\n", at);
    if (next == std::string::npos) next = head.size();
    std::string field = head.substr(at, next - at);
    auto colon = field.find(':');
    if (colon != std::string::npos) {
      std::string value = field.substr(colon + 1);
      // Only the leading spaces of a value are stripped; trailing ones are kept.
      value.erase(0, value.find_first_not_of(' '));
      reply.headers.emplace_back(field.substr(0, colon), value);
    }
    at = next + 2;
  }
  // A reply without Content-Length gets an empty body. A value that is not a number makes stoul
  // throw.
  std::size_t length = std::stoul(reply.header("content-length").value_or("0"));
  while (buffer_.size() < length) {
    if (!fill(left())) {
      reply.body = buffer_;
      buffer_.clear();
      return reply;  // the body never came whole
    }
  }
  // Bytes past the declared length stay in buffer_, for example the first WebSocket frame sent
  // right after a 101 reply.
  reply.body = buffer_.substr(0, length);
  buffer_.erase(0, length);
  return reply;
}

std::string RawConnection::read_all(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Each fill waits only for the time left, so the loop ends at the deadline, on a close, or on
    // the first wait that brings nothing.
    if (!fill(left)) break;
  }
  return std::exchange(buffer_, {});
}

// Any data that arrives is thrown away and the wait goes on. The result is true on end-of-file or
// a read error, and false when the timeout passes with the connection still open.
bool RawConnection::closed_by_peer(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left <= 0ms) return false;
    pollfd watched{fd_, POLLIN, 0};
    if (::poll(&watched, 1, static_cast<int>(left.count())) <= 0) return false;
    char chunk[4096];
    ssize_t got = receive(chunk, sizeof chunk);
    if (got <= 0) return true;
  }
}

std::optional<std::string> RawConnection::read_exact(std::size_t count, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (buffer_.size() < count) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Returns nullopt on a timeout or a close, and leaves any partial bytes in buffer_.
    if (left < 0ms || !fill(left)) return std::nullopt;
  }
  std::string bytes = buffer_.substr(0, count);
  buffer_.erase(0, count);
  return bytes;
}

std::string request_text(std::string_view method, std::string_view target, std::string_view body,
                         const std::vector<std::pair<std::string, std::string>>& headers) {
  std::string text = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  for (const auto& [name, value] : headers) text += name + ": " + value + "\r\n";
  // A POST always carries Content-Length, 0 included, so the service never waits for a body that
  // is not coming. Other methods send it only when there is a body.
  if (!body.empty() || method == "POST") text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  text += "\r\n";
  text += body;
  return text;
}

RawReply http_call(std::uint16_t port, std::string_view method, std::string_view target, std::string_view body,
                   const std::vector<std::pair<std::string, std::string>>& headers) {
  RawConnection connection(port);
  // A failed send gives a default reply, whose status matches no real status code.
  if (!connection.send(request_text(method, target, body, headers))) return {};
  return connection.read_reply();
}

std::optional<RawWebSocket> RawWebSocket::open(std::uint16_t port, std::string_view path) {
  return open(RawConnection(port), path);
}

// Taking the connection by value lets a TLS connection be upgraded too. Only the status is
// checked: any 101 is accepted and the reply headers are not examined.
std::optional<RawWebSocket> RawWebSocket::open(RawConnection connection, std::string_view path) {
  std::string handshake = "GET " + std::string(path) +
                          " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                          "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
  if (!connection.send(handshake)) return std::nullopt;
  RawReply reply = connection.read_reply();
  if (reply.status != 101) return std::nullopt;
  return RawWebSocket(std::move(connection));
}

bool RawWebSocket::send_frame(std::uint8_t opcode, std::string_view payload) {
  std::string frame;
  // FIN is always set, so each message goes out as a single frame.
  frame += static_cast<char>(0x80 | opcode);
  if (payload.size() < 126) {
    // The 0x80 bit marks the frame as masked, which a client must do. A length below 126 goes in
    // the same byte, so 5 bytes gives 0x85.
    frame += static_cast<char>(0x80 | payload.size());
  } else if (payload.size() < 65536) {
    // 126 announces a 16-bit big-endian length, so 300 bytes becomes 0x01 0x2C.
    frame += static_cast<char>(0x80 | 126);
    frame += static_cast<char>(payload.size() >> 8);
    frame += static_cast<char>(payload.size() & 0xff);
  } else {
    // 127 announces a 64-bit big-endian length.
    frame += static_cast<char>(0x80 | 127);
    for (int shift = 56; shift >= 0; shift -= 8) frame += static_cast<char>((payload.size() >> shift) & 0xff);
  }
  const char mask[4] = {0x12, 0x34, 0x56, 0x78};
  frame.append(mask, 4);
  std::size_t start = frame.size();
  frame.resize(start + payload.size());
  char* out = frame.data() + start;
  // Each payload byte i is XORed with mask byte i mod 4, so byte 5 uses 0x34.
  for (std::size_t i = 0; i < payload.size(); ++i) out[i] = static_cast<char>(payload[i] ^ mask[i & 3]);
  return connection_.send(frame);
}

bool RawWebSocket::send_close(std::uint16_t code) {
  // The close code goes out as two big-endian bytes, so 1000 becomes 0x03 0xE8.
  std::string payload{static_cast<char>(code >> 8), static_cast<char>(code & 0xff)};
  return send_frame(0x8, payload);
}

WsMessage RawWebSocket::read(std::chrono::milliseconds timeout) {
  WsMessage message;
  std::string data;
  std::uint8_t first_opcode = 0;
  for (;;) {
    // The timeout applies to each read_exact call on its own, not to the whole message.
    auto head = connection_.read_exact(2, timeout);
    if (!head) {
      message.kind = connection_.ended() ? WsMessage::Kind::kEnd : WsMessage::Kind::kTimeout;
      return message;
    }
    bool fin = (*head)[0] & 0x80;
    std::uint8_t opcode = (*head)[0] & 0x0f;
    std::uint64_t length = (*head)[1] & 0x7f;
    if (length >= 126) {
      auto extended = connection_.read_exact(length == 126 ? 2 : 8, timeout);
      if (!extended) return message;
      length = 0;
      // The 2 or 8 extended-length bytes are big-endian.
      for (char byte : *extended) length = (length << 8) | static_cast<std::uint8_t>(byte);
    }
    auto payload = connection_.read_exact(length, timeout);
    if (!payload) return message;
    if (opcode == 0x8) {
      message.kind = WsMessage::Kind::kClose;
      // A close frame with an empty payload leaves close_code at its default.
      if (payload->size() >= 2) {
        message.close_code = static_cast<std::uint16_t>((static_cast<std::uint8_t>((*payload)[0]) << 8) |
                                                        static_cast<std::uint8_t>((*payload)[1]));
      }
      return message;
    }
    // Ping and pong come back as messages of their own, with their payload.
    if (opcode == 0x9 || opcode == 0xA) {
      message.kind = opcode == 0x9 ? WsMessage::Kind::kPing : WsMessage::Kind::kPong;
      message.data = *payload;
      return message;
    }
    // Continuation frames (opcode 0) keep the opcode of the first frame. The message counts as
    // binary only when that opcode is 0x2, and anything else counts as text.
    if (opcode != 0x0) first_opcode = opcode;
    data += *payload;
    if (fin) break;
  }
  message.kind = first_opcode == 0x2 ? WsMessage::Kind::kBinary : WsMessage::Kind::kText;
  message.data = std::move(data);
  return message;
}

// Skips pings and pongs. A close, an end, a timeout or a binary message gives nullopt.
std::optional<std::string> RawWebSocket::read_text(std::chrono::milliseconds timeout) {
  for (;;) {
    WsMessage message = read(timeout);
    if (message.kind == WsMessage::Kind::kPing || message.kind == WsMessage::Kind::kPong) continue;
    if (message.kind != WsMessage::Kind::kText) return std::nullopt;
    return message.data;
  }
}

std::string auth_frame(const std::string& client_id, const std::string& credential) {
  // Builds the auth message from the client id and credential, with the type "auth" and version 1,
  // and dump() turns it into compact one-line JSON.
  return Json{{"client_credential", credential}, {"client_id", client_id}, {"type", "auth"}, {"v", 1}}.dump();
}

}  // namespace orvex::service::testing
