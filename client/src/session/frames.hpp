// The frames of the service WebSocket: reading a received text, the members
// the handlers read, and the builders of every frame the client writes.
// Written frames are compact JSON with keys in bytewise order ("v" last).
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "protocol/json.hpp"

namespace orvex::client::session {

// Arrays and objects of a received frame nest at most this deep; deeper
// texts are refused while reading, before any value is built.
inline constexpr std::size_t kMaxFrameDepth = 128;

// The JSON value of a received text; error: the reader's message.
std::expected<protocol::Json, std::string> parse_frame(std::string_view text);

// "type" when it is a string, else the empty text.
std::string frame_type(const protocol::Json& frame);
// The member's text when it is a string, else the empty text.
std::string text_or_empty(const protocol::Json& frame, std::string_view key);
// The member's text when it is a string (even empty), else "unknown".
std::string id_or_unknown(const protocol::Json& frame, std::string_view key);

// Compact JSON, keys ascending; invalid UTF-8 in a text becomes U+FFFD.
std::string serialize_frame(const protocol::Json& frame);

protocol::Json auth_frame(const std::string& client_id, const std::string& credential);
protocol::Json command_failure_frame(const std::string& run_id, const std::string& command_id,
                                     const std::string& code, const std::string& message);
protocol::Json command_progress_frame(const std::string& run_id, const std::string& command_id);
protocol::Json risk_result_frame(const std::string& run_id, const std::string& risk_id,
                                 const std::string& risk_class);
protocol::Json risk_query_failed_frame(const std::string& run_id, const std::string& risk_id);
protocol::Json batch_approval_response_frame(const std::string& run_id, const std::string& batch_id,
                                             const std::string& decision, const protocol::Json& members);

}  // namespace orvex::client::session
