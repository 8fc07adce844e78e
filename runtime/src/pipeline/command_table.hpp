// The command table: one row per command type, the only place that knows
// every feature. A row names its type's parameter reader, its path
// parameters, its own limits, its command line and its executor; the name,
// the default timeout and the permission category live in the protocol's
// table (protocol::CommandTypeInfo), whose kind selects the row here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "commands/command_support/command_context.hpp"
#include "pipeline/command_params.hpp"
#include "protocol/command_types.hpp"
#include "protocol/json.hpp"
#include "protocol/runtime_error.hpp"
#include "session/session_settings.hpp"

namespace orvex::runtime {

// One path a command names, to be resolved inside the workspace.
struct PathUse {
  std::string_view name;   // what executors look it up by ("path", "path_read", "cwd", "paths")
  std::string_view field;  // the parameter an error names
  std::string text;        // as the request wrote it; "." for an absent optional path
  protocol::PermissionCategory category;
  bool allow_runtime_dir = false;
};

struct CommandRow {
  protocol::CommandKind kind;
  // The parameter reader: the first parameter error, in field order.
  protocol::Result<CommandParams> (*read)(const protocol::Json& params);
  // The path parameters in resolution order; `category` is the type's own,
  // which its required path is resolved for (optional ones for fs.read).
  std::vector<PathUse> (*paths)(const CommandParams& params, protocol::PermissionCategory category);
  // The type's own limits over the defaults, and the checks that belong
  // there (nullptr: the defaults alone).
  protocol::Status (*limits)(const RuntimeLimits& caps, CommandParams& params, CommandLimits& limits);
  // The command line of the types that run one (nullptr for the others).
  const std::string* (*command_text)(const CommandParams& params);
  protocol::Result<protocol::Json> (*execute)(const CommandContext& context, CommandParams&& params);
};

const CommandRow& command_row(protocol::CommandKind kind);

}  // namespace orvex::runtime
