// Request and cancel validation: a best-effort look at a line's identifying
// fields, and the strict checks that turn a line into a Request or Cancel or
// one precise INVALID_REQUEST error.
#pragma once

#include <optional>
#include <string>

#include "protocol/json.hpp"
#include "protocol/protocol.hpp"
#include "protocol/runtime_error.hpp"

namespace orvex::protocol {

struct Envelope {
  std::optional<std::string> kind;
  std::optional<std::string> command_id;
  std::optional<std::string> request_id;
  std::optional<std::string> type;
};

// Nothing for a non-object; fields that are not strings count as absent.
std::optional<Envelope> read_envelope(const Json& value);

Result<Request> validate_request(Json value);
Result<Cancel> validate_cancel(const Json& value);

}  // namespace orvex::protocol
