/*
 * Parses and checks bridge messages. It also supplies the two comparisons the window uses to
 * accept them: a key compare and an origin prefix test.
 */
#include "shell/bridge/bridge_request.hpp"

#include "protocol/json_reader.hpp"

namespace orvex::client::shell {

std::expected<BridgeRequest, std::string> read_bridge_request(std::string_view text) {
  // The size is checked before parsing, so an oversized text is never parsed at all.
  if (text.size() > kMaxBridgeMessageBytes) return std::unexpected("message too large");
  auto parsed = protocol::read_json(text, kMaxBridgeDepth);
  if (!parsed) return std::unexpected("invalid message: " + parsed.error());
  const protocol::Json& message = *parsed;
  if (!message.is_object()) return std::unexpected("invalid message: not an object");
  const auto key = message.find("k");
  const auto cmd = message.find("cmd");
  if (key == message.end() || !key->is_string()) return std::unexpected("invalid message: no key");
  if (cmd == message.end() || !cmd->is_string()) return std::unexpected("invalid message: no command");
  BridgeRequest request{key->get<std::string>(), cmd->get<std::string>(), protocol::Json::object()};
  // A null "args" is treated like an absent one and leaves the empty object in place.
  if (const auto args = message.find("args"); args != message.end() && !args->is_null()) {
    if (!args->is_object()) return std::unexpected("invalid message: args is not an object");
    request.args = *args;
  }
  return request;
}

bool same_key(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  // Every byte pair is XORed into one accumulator with no early exit; only a length mismatch
  // returns early.
  for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

bool uri_on_origin(std::string_view uri, std::string_view origin) {
  // An empty origin is refused because every URI starts with it. Past the origin, only the end of
  // the URI or a '/' is accepted.
  if (origin.empty() || !uri.starts_with(origin)) return false;
  return uri.size() == origin.size() || uri[origin.size()] == '/';
}

}  // namespace orvex::client::shell
