// The runtime's line protocol: parsing a line into a JSON value, the input
// records Request and Cancel with their exact reader errors, and the output
// records Response and Event with their declared key order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "protocol/json.hpp"
#include "protocol/runtime_error.hpp"

namespace orvex::protocol {

inline constexpr std::string_view kProtocolVersion = "0.1";
inline constexpr std::size_t kMaxNesting = 127;

// Parses one line: exactly one JSON value, optionally followed by space, tab,
// CR or LF. Arrays and objects nest at most 127 levels. A leading byte-order
// mark is refused. Duplicate keys keep their last value. A number beyond the
// range of a double is an error like any other. Error: the reader's text.
std::expected<Json, std::string> parse_line(std::string_view text);

// "null", "boolean `true`", "integer `5`", "floating point `1.5`",
// "string \"abc\"", "sequence", "map": how reader errors name a value.
std::string describe_value(const Json& value);

struct Request {
  std::string v;
  std::string kind;
  std::string command_id;
  std::string request_id;
  std::string type;
  std::optional<std::uint64_t> timeout_ms;
  Json params = Json::object();
};

struct Cancel {
  std::string v;
  std::string kind;
  std::string command_id;
  std::optional<std::string> reason;
};

// Reads a Request from a JSON object by the protocol's field rules.
std::expected<Request, std::string> read_request(Json value);
std::expected<Cancel, std::string> read_cancel(const Json& value);

struct Response {
  std::string response_id;
  std::string request_id;
  std::string command_id;
  std::uint64_t duration_ms = 0;
  std::variant<Json, RuntimeError> outcome;  // result value or error

  bool success() const { return outcome.index() == 0; }
};

struct Event {
  std::string response_id;
  std::string request_id;
  std::string command_id;
  std::string event;
  std::uint64_t seq = 0;
  Json data;
};

Response build_response(std::string command_id, std::string request_id, std::uint64_t duration_ms,
                        std::variant<Json, RuntimeError> outcome);

// The response line without its line feed. Never fails: a response that cannot
// be serialised gives the fallback INTERNAL line, carrying the request and
// command ids when they can be written.
std::string serialize_response(const Response& response);

Event build_event(std::string command_id, std::string request_id, std::string event,
                  std::uint64_t seq, Json data);

// The event line without its line feed; invalid UTF-8 in texts is replaced.
std::string serialize_event(const Event& event);

}  // namespace orvex::protocol
