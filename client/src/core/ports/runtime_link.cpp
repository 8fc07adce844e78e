/*
 * Turns each kind of runtime child error into the text shown to the user: std::visit picks the
 * ErrorText overload for the variant's alternative, prefixing the carried text for the kinds that
 * have one and using a fixed phrase for the rest.
 */
#include "ports/runtime_link.hpp"

namespace orvex::client {
namespace {

struct ErrorText {
  std::string operator()(const runtime_error::BinaryNotFound& e) const { return "runtime binary not found: " + e.text; }
  std::string operator()(const runtime_error::Spawn& e) const { return "spawn: " + e.text; }
  std::string operator()(const runtime_error::NotReady&) const { return "not ready"; }
  std::string operator()(const runtime_error::Closed&) const { return "closed"; }
  std::string operator()(const runtime_error::Timeout&) const { return "timeout"; }
  std::string operator()(const runtime_error::Protocol& e) const { return "protocol: " + e.text; }
  std::string operator()(const runtime_error::Busy&) const { return "busy: another command is active"; }
  // Other carries its full text and gets no prefix.
  std::string operator()(const runtime_error::Other& e) const { return e.text; }
};

}  // namespace

std::string runtime_child_error_text(const RuntimeChildError& error) { return std::visit(ErrorText{}, error); }

}  // namespace orvex::client
