// The endpoint functions: each reads its request body, calls the state and
// builds the reply. The caller has matched the route and checked the bearer.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "agent/agent_ports.hpp"
#include "http/message.hpp"
#include "state/service_state.hpp"

namespace orvex::service {

struct EndpointCall {
  const HttpRequest& request;
  ServiceState& state;
  const std::string& user_id;  // empty for endpoints without a bearer
  const std::string& id;       // the path's "{id}" segment
  RunDriver* driver;
  const std::optional<std::filesystem::path>& updates_dir;
};

HttpReply health(const EndpointCall& call);
HttpReply login(const EndpointCall& call);
HttpReply me(const EndpointCall& call);
HttpReply register_account(const EndpointCall& call);
HttpReply request_email_code(const EndpointCall& call);
HttpReply confirm_email_code(const EndpointCall& call);

HttpReply get_client(const EndpointCall& call);
HttpReply create_client(const EndpointCall& call);
HttpReply create_workspace(const EndpointCall& call);
HttpReply clear_conversation(const EndpointCall& call);

HttpReply create_run(const EndpointCall& call);
HttpReply get_run(const EndpointCall& call);
HttpReply cancel_run(const EndpointCall& call);
HttpReply create_candidate(const EndpointCall& call);

HttpReply update_feed(const EndpointCall& call);
HttpReply update_file(const EndpointCall& call);

}  // namespace orvex::service
