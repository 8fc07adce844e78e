// How a request task ends a line: the audit "result" record and the Response
// line, the shortcut for refused requests, malformed lines and cancels.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "session/audit_log.hpp"
#include "protocol/clock.hpp"
#include "pipeline/command_cache.hpp"
#include "pipeline/dispatcher.hpp"
#include "protocol/json.hpp"

namespace orvex::runtime {

// Records the "result" record, then returns the Response line.
std::string finish_request(const Dispatcher& dispatcher, std::string_view command_id,
                           std::string_view request_id, CommandResult result, Outcome outcome,
                           std::optional<AuditPermission> permission);

// A request that never ran: outcome "rejected", duration since `started`.
std::string reject_request(const Dispatcher& dispatcher, std::string_view command_id,
                           std::string_view request_id, protocol::RuntimeError error, protocol::MonoInstant started);

void audit_malformed(const Dispatcher& dispatcher, std::string_view reason, std::uint64_t raw_len);

// Validates a cancel line, fires the running command's token and records it.
void handle_cancel(const Dispatcher& dispatcher, const protocol::Json& value, std::uint64_t raw_len);

}  // namespace orvex::runtime
