// The executor's branches for file.read, file.write, file.patch, file.delete
// and directory.list: each runs one blocking job raced against the command's
// deadline and cancellation.
#pragma once

#include "pipeline/executor.hpp"

namespace orvex::runtime {

protocol::Result<protocol::Json> run_file_read(const PreparedCommand& command);
protocol::Result<protocol::Json> run_file_write(const PreparedCommand& command);
protocol::Result<protocol::Json> run_file_patch(const PreparedCommand& command);
protocol::Result<protocol::Json> run_file_delete(const PreparedCommand& command);
protocol::Result<protocol::Json> run_directory_list(const PreparedCommand& command);

// The first resolved path under `key`, or resolved_path_missing.
protocol::Result<const ResolvedPath*> resolved_path(const PreparedCommand& command, std::string_view key);

}  // namespace orvex::runtime
