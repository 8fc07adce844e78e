// The executor's branches for file.read, file.write, file.patch, file.delete
// and directory.list: each runs one blocking job raced against the command's
// deadline and cancellation.
#pragma once

#include "commands/command_support/command_context.hpp"
#include "commands/files/file_content.hpp"
#include "commands/files/file_params.hpp"
#include "commands/files/list_params.hpp"
#include "protocol/json.hpp"

namespace orvex::runtime {

protocol::Result<protocol::Json> run_file_read(const CommandContext& context, ReadParams params);
protocol::Result<protocol::Json> run_file_write(const CommandContext& context, WriteCommand command);
protocol::Result<protocol::Json> run_file_patch(const CommandContext& context, PatchParams params);
protocol::Result<protocol::Json> run_file_delete(const CommandContext& context, DeleteParams params);
protocol::Result<protocol::Json> run_directory_list(const CommandContext& context, ListParams params);

}  // namespace orvex::runtime
