#include "pipeline/command_params.hpp"

#include "commands/files/file_params.hpp"
#include "commands/git/git_params.hpp"
#include "commands/files/list_params.hpp"
#include "commands/process/process_params.hpp"
#include "commands/search/search_params.hpp"
#include "messages/runtime_messages.hpp"

namespace orvex::runtime {

namespace {

template <typename T>
protocol::Status verdict(const protocol::Result<T>& read) {
  if (!read) return fail(read.error());
  return {};
}

}  // namespace

protocol::Status check_command_params(protocol::CommandKind kind, const protocol::Json& params) {
  switch (kind) {
    case protocol::CommandKind::FileRead: return verdict(parse_read_params(params));
    case protocol::CommandKind::FileWrite: return verdict(parse_write_params(params));
    case protocol::CommandKind::FilePatch: return verdict(parse_patch_params(params));
    case protocol::CommandKind::FileDelete: return verdict(parse_delete_params(params));
    case protocol::CommandKind::DirectoryList: return verdict(parse_list_params(params));
    case protocol::CommandKind::TerminalRun: return verdict(parse_terminal_params(params));
    case protocol::CommandKind::ProcessStart: return verdict(parse_start_params(params));
    case protocol::CommandKind::ProcessStop: return verdict(parse_stop_params(params));
    case protocol::CommandKind::GitStatus: return verdict(parse_status_params(params));
    case protocol::CommandKind::GitDiff: return verdict(parse_diff_params(params));
    case protocol::CommandKind::GitCommit: return verdict(parse_commit_params(params));
    case protocol::CommandKind::CodeSearch: return verdict(parse_search_params(params));
  }
  return fail(protocol::runtime_error(protocol::ErrorCode::Internal, std::string(messages::kUnknownCommandType)));
}

std::optional<std::string> command_text_param(protocol::CommandKind kind, const protocol::Json& params) {
  if (kind == protocol::CommandKind::TerminalRun) {
    if (auto read = parse_terminal_params(params)) return std::move(read->command);
  } else if (kind == protocol::CommandKind::ProcessStart) {
    if (auto read = parse_start_params(params)) return std::move(read->command);
  }
  return std::nullopt;
}

}  // namespace orvex::runtime
