// Device clients and workspaces.
#include "api/body_reader.hpp"
#include "api/endpoints.hpp"
#include "api/reply.hpp"

namespace orvex::service {

HttpReply get_client(const EndpointCall& call) { return reply_from(call.state.get_client(call.user_id, call.id)); }

// An empty body is allowed, and device_label may be absent or null. The new client is returned
// with 201.
HttpReply create_client(const EndpointCall& call) {
  auto body = read_object_body(call.request.body, true);
  if (!body) return error_reply(body.error());
  auto label = optional_string(*body, "device_label");
  if (!label) return error_reply(label.error());
  return reply_from(call.state.create_client(call.user_id, *label), 201);
}

HttpReply create_workspace(const EndpointCall& call) {
  auto body = read_object_body(call.request.body, false);
  if (!body) return error_reply(body.error());
  // display_name must be a present string; an empty string passes this check.
  auto name = required_string(*body, "display_name");
  if (!name) return error_reply(name.error());
  return reply_from(call.state.create_workspace(call.user_id, *name), 201);
}

HttpReply clear_conversation(const EndpointCall& call) {
  // call.id is the workspace id from the path's "{id}" segment.
  return reply_from(call.state.clear_conversation(call.user_id, call.id));
}

}  // namespace orvex::service
