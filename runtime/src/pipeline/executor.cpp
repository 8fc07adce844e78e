#include "pipeline/executor.hpp"

#include "commands/files/executor_files.hpp"
#include "commands/git/executor_git.hpp"
#include "commands/process/executor_process.hpp"
#include "commands/search/executor_search.hpp"
#include "commands/process/executor_terminal.hpp"

namespace orvex::runtime {

protocol::Result<protocol::Json> execute_command(const PreparedCommand& command) {
  switch (command.info.command_kind) {
    case protocol::CommandKind::FileRead: return run_file_read(command);
    case protocol::CommandKind::FileWrite: return run_file_write(command);
    case protocol::CommandKind::FilePatch: return run_file_patch(command);
    case protocol::CommandKind::FileDelete: return run_file_delete(command);
    case protocol::CommandKind::DirectoryList: return run_directory_list(command);
    case protocol::CommandKind::CodeSearch: return run_code_search(command);
    case protocol::CommandKind::TerminalRun: return run_terminal(command);
    case protocol::CommandKind::ProcessStart: return run_process_start(command);
    case protocol::CommandKind::ProcessStop: return run_process_stop(command);
    case protocol::CommandKind::GitStatus: return run_git_status(command);
    case protocol::CommandKind::GitDiff: return run_git_diff(command);
    case protocol::CommandKind::GitCommit: return run_git_commit(command);
  }
  return fail(protocol::unknown_command(command.request.type));
}

}  // namespace orvex::runtime
