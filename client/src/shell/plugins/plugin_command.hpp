// What the bridge hands a plugin: the command's arguments and where its one
// answer goes, plus the page's message channels passed inside the arguments.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "dispatch/ui_answer.hpp"
#include "protocol/json.hpp"

namespace orvex::client::shell {

// Sends one message (JSON text) to the page's channel with that id; the page
// receives a channel's messages in the order sent.
using ChannelSend = std::function<void(std::uint64_t channel, std::string message)>;

// The page passes a channel as {"__orvexChannel": id}; none when the
// argument is missing or not of that form.
std::optional<std::uint64_t> channel_arg(const protocol::Json& args, std::string_view name);

// Compact JSON text; invalid UTF-8 in strings becomes U+FFFD.
std::string dump_json(const protocol::Json& value);

// "invalid args `NAME` for command `CMD`: WHY".
std::string invalid_arg_text(std::string_view cmd, std::string_view name, std::string_view why);

}  // namespace orvex::client::shell
