/*
 * Parses a client's auth frame: a JSON object with exactly the keys client_credential, client_id,
 * type and v. The id and credential must be texts, type must be auth, and v must be the integer 1.
 * The text must also equal the parsed object's compact dump. So
 * {"client_credential":"c","client_id":"x","type":"auth","v":1} passes, while the same text with a
 * space after a colon, or with its keys in another order, fails.
 */
#include "ws/auth_frame.hpp"

#include "protocol/json_reader.hpp"

namespace orvex::service {

std::expected<AuthFrame, std::string> parse_auth_frame(std::string_view text) {
  auto value = protocol::read_json(text, 2);
  if (!value) return std::unexpected("not JSON: " + value.error());
  const auto& frame = *value;
  if (!frame.is_object()) return std::unexpected(std::string("not an object"));
  if (frame.size() != 4) return std::unexpected(std::string("wrong set of keys"));
  auto credential = frame.find("client_credential");
  auto client_id = frame.find("client_id");
  auto type = frame.find("type");
  auto version = frame.find("v");
  if (credential == frame.end() || client_id == frame.end() || type == frame.end() || version == frame.end()) {
    return std::unexpected(std::string("wrong set of keys"));
  }
  if (!credential->is_string() || !client_id->is_string()) return std::unexpected(std::string("ids must be texts"));
  if (*type != "auth") return std::unexpected(std::string("type is not auth"));
  // A value written as 1.0 parses as a float and fails here.
  if (!version->is_number_integer() || *version != 1) return std::unexpected(std::string("v is not the integer 1"));
  // Sorted keys, no blanks, standard escapes: the one text the client writes.
  if (frame.dump() != text) return std::unexpected(std::string("not in compact canonical form"));
  return AuthFrame{client_id->get<std::string>(), credential->get<std::string>()};
}

}  // namespace orvex::service
