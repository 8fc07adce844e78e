// The script injected at document start into the top frame of our own pages:
// it defines window.orvex (invoke, listen, Channel, updater, process) over
// the "orvex" script message handler, and the receiver through which the
// window delivers events and channel messages.
#pragma once

#include <string>
#include <string_view>

namespace orvex::client::shell {

// The name of the script message handler.
inline constexpr std::string_view kMessageHandlerName = "orvex";

// The script with `key` (the per-launch key every message must carry) in it;
// `key` is made of letters and digits only.
std::string bridge_script(std::string_view key);

// A call of the receiver for one event: __orvexDeliver.event(name, payload).
std::string event_delivery_script(std::string_view name_json, std::string_view payload_json);

// A call of the receiver for one channel message.
std::string channel_delivery_script(unsigned long long channel, std::string_view message_json);

// The answer to a message as the script reads it: {"ok":true,"value":…} or
// {"ok":false,"error":"…"}. `value_json` is the command's JSON answer.
std::string reply_envelope_ok(std::string_view value_json);
std::string reply_envelope_error(std::string_view text);

}  // namespace orvex::client::shell
