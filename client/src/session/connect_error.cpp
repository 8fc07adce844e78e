/*
 * Renders each ConnectError alternative as its fixed status text, with the detail appended for
 * connect and protocol failures.
 */
#include "session/connect_error.hpp"

namespace orvex::client::session {

std::string connect_error_text(const ConnectError& error) {
  struct Text {
    std::string operator()(const connect_error::Connect& e) const { return "connect: " + e.text; }
    std::string operator()(const connect_error::AuthFailed&) const { return "auth_error"; }
    std::string operator()(const connect_error::AlreadyConnected&) const { return "already_connected"; }
    std::string operator()(const connect_error::Protocol& e) const { return "protocol: " + e.text; }
  };
  // std::visit needs an overload for every alternative, so a new alternative added to ConnectError
  // will not compile until Text handles it.
  return std::visit(Text{}, error);
}

}  // namespace orvex::client::session
