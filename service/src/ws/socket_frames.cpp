/*
 * Serializes a JSON frame as compact text, replacing invalid UTF-8 instead of throwing.
 */
#include "ws/socket_frames.hpp"

namespace orvex::service {

OutgoingFrame OutgoingFrame::json(const nlohmann::json& frame) {
  return text(frame.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace orvex::service
