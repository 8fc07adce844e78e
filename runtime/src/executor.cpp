/*
 * Dispatches a prepared command to the runner for its command kind and returns that runner's JSON
 * result or error unchanged.
 */
#include "executor.hpp"

#include "executor_files.hpp"
#include "executor_git.hpp"
#include "executor_process.hpp"
#include "executor_search.hpp"
#include "executor_terminal.hpp"

namespace orvex::runtime {

Result<Json> execute_command(const PreparedCommand& command) {
  // Dispatch uses the kind already set in the command's info, not the request's type text.
  switch (command.info.command_kind) {
    case CommandKind::FileRead: return run_file_read(command);
    case CommandKind::FileWrite: return run_file_write(command);
    case CommandKind::FilePatch: return run_file_patch(command);
    case CommandKind::FileDelete: return run_file_delete(command);
    case CommandKind::DirectoryList: return run_directory_list(command);
    case CommandKind::CodeSearch: return run_code_search(command);
    case CommandKind::TerminalRun: return run_terminal(command);
    case CommandKind::ProcessStart: return run_process_start(command);
    case CommandKind::ProcessStop: return run_process_stop(command);
    case CommandKind::GitStatus: return run_git_status(command);
    case CommandKind::GitDiff: return run_git_diff(command);
    case CommandKind::GitCommit: return run_git_commit(command);
  }
  // Reached only when command_kind holds a value outside the listed enumerators, because every
  // listed case returns; the error names the request's type.
  return fail(unknown_command(command.request.type));
}

}  // namespace orvex::runtime
