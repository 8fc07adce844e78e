// A command's round trip as the service sees it: the command frame sent to a
// connected client, timed until that command's own result frame is read.
#pragma once

#include <functional>
#include <string>

#include "floors.hpp"
#include "testing/test_service.hpp"

namespace orvex::bench {

using FrameSender = std::function<bool(service::OutgoingFrame)>;

// `rounds` commands carrying `request`, ids "<prefix><i>"; `sample` gets the
// first result frame's text (for the echo floor's frame size). Aborts when a
// frame cannot be sent or its result does not come.
Stats service_command_rounds(service::TestService& service, const FrameSender& send, const protocol::Json& request,
                             const std::string& prefix, int rounds, std::string& sample);

}  // namespace orvex::bench
