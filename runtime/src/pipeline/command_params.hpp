// The typed parameters of a command: one record per command type, read once
// from the request's params by the type's reader and carried from the
// validation to the executor.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "commands/files/file_content.hpp"
#include "commands/files/file_params.hpp"
#include "commands/files/list_params.hpp"
#include "commands/git/git_params.hpp"
#include "commands/process/process_params.hpp"
#include "commands/search/search_params.hpp"
#include "protocol/command_types.hpp"
#include "protocol/json.hpp"
#include "protocol/runtime_error.hpp"

namespace orvex::runtime {

using CommandParams =
    std::variant<ReadParams, WriteCommand, PatchParams, DeleteParams, ListParams, TerminalParams,
                 StartParams, StopParams, GitStatusParams, GitDiffParams, GitCommitParams, SearchParams>;

// Runs the parameter reader of `kind` over `params`; first parameter error.
// An absent params is to be passed as an empty object. The limit ranges of
// code.search are not checked here, and file.write's content is not decoded
// yet (both belong to the limits).
protocol::Result<CommandParams> read_command_params(protocol::CommandKind kind, const protocol::Json& params);

// The command line of terminal.run and process.start records; nullptr for
// the other types.
const std::string* command_text(protocol::CommandKind kind, const CommandParams& params);

// For terminal.run and process.start: the `command` parameter as read by that
// reader; nullopt otherwise or when the reader fails.
std::optional<std::string> command_text_param(protocol::CommandKind kind, const protocol::Json& params);

}  // namespace orvex::runtime
