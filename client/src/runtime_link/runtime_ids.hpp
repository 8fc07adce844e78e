// Ids the client makes for its runtime lines: a prefix, "_" and a number from
// one process-wide counter (from 1), zero-padded to 16 digits.
#pragma once

#include <string>
#include <string_view>

namespace orvex::client::runtime_link {

// "req_0000000000000001", ...
std::string new_request_id();

// `prefix` + "_" + the next number.
std::string new_runtime_id(std::string_view prefix);

}  // namespace orvex::client::runtime_link
