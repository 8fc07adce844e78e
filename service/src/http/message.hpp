// Plain HTTP request and reply values: what the network layer reads and
// writes, and what routing and the endpoints work on, without any socket.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvex::service {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The value of the first header named `name`, compared case-insensitively.
std::optional<std::string_view> find_header(const HeaderList& headers, std::string_view name);

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

struct HttpRequest {
  std::string method;  // as sent, e.g. "GET"
  std::string target;  // path with the query, as sent
  HeaderList headers;
  std::string body;

  // The target without its query.
  std::string_view path() const;
};

// How the network layer delivers a reply.
enum class Delivery {
  kNormal,              // status line, headers and body
  kStallAfterHeaders,   // status line and headers, then nothing until the peer gives up
  kCloseWithoutAnswer,  // the connection is closed without a byte of answer
};

struct HttpReply {
  int status = 200;
  HeaderList headers;  // beyond Content-Length, which the network layer sets
  std::string body;
  std::chrono::milliseconds delay{0};  // waited before the reply is written
  Delivery delivery = Delivery::kNormal;
  bool close_connection = false;
};

}  // namespace orvex::service
