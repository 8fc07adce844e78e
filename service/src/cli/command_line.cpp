/*
 * Reads the arguments as option and value pairs into a CommandLine, filling ServiceOptions and the
 * extra paths. The first missing value, invalid value or unknown option stops parsing with a
 * message for the user.
 */
#include "cli/command_line.hpp"

#include <charconv>

namespace orvex::service {

namespace {

// "127.0.0.1:8080", "[::1]:0", "localhost:0".
bool parse_listen(const std::string& text, ServiceOptions& options) {
  // The last colon splits host from port, so "[::1]:0" keeps its inner colons. Its brackets are
  // then stripped to give "::1". An empty host is rejected.
  auto colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  std::string host = text.substr(0, colon);
  if (host.front() == '[') {
    if (host.size() < 3 || host.back() != ']') return false;
    host = host.substr(1, host.size() - 2);
  }
  std::string_view port = std::string_view(text).substr(colon + 1);
  unsigned value = 0;
  auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
  // The port must be the whole decimal text within 0–65535. 0 is accepted.
  if (port.empty() || error != std::errc() || end != port.data() + port.size() || value > 65535) return false;
  options.host = host;
  options.port = static_cast<std::uint16_t>(value);
  return true;
}

}  // namespace

std::expected<CommandLine, std::string> parse_command_line(const std::vector<std::string>& arguments) {
  CommandLine line;  // without --listen: 127.0.0.1 on a free port
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& name = arguments[i];
    // Every option takes a value, so a name at the end with nothing after it is an error.
    if (i + 1 >= arguments.size()) return std::unexpected("missing value after " + name);
    const std::string& value = arguments[++i];
    if (name == "--listen") {
      if (!parse_listen(value, line.options)) return std::unexpected("invalid --listen " + value);
    } else if (name == "--tls") {
      // --tls both turns TLS on and names where the CA certificate is written.
      line.options.tls = true;
      line.ca_out = value;
    } else if (name == "--scenarios") {
      line.scenarios = value;
    } else if (name == "--state") {
      line.options.state_file = value;
    } else if (name == "--updates") {
      line.options.updates_dir = value;
    } else if (name == "--seed-user") {
      // The split is at the first colon, so a password may hold colons: "a@b:p:q" gives email
      // "a@b" and password "p:q". The option may be repeated.
      auto colon = value.find(':');
      if (colon == std::string::npos || colon == 0 || colon + 1 == value.size()) {
        return std::unexpected("invalid --seed-user " + value + " (EMAIL:PASSWORD)");
      }
      line.options.seed_users.emplace_back(value.substr(0, colon), value.substr(colon + 1));
    } else {
      return std::unexpected("unknown option " + name);
    }
  }
  return line;
}

}  // namespace orvex::service
