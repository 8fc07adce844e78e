/*
 * Validates command parameters by command kind and reads the command text of terminal and
 * process-start commands. Each kind goes to its own parser; check_command_params keeps only that
 * parser's error, and command_text_param parses again to read the command field.
 */
#include "params/command_params.hpp"

#include "params/file_params.hpp"
#include "params/git_params.hpp"
#include "params/list_params.hpp"
#include "params/process_params.hpp"
#include "params/search_params.hpp"

namespace orvex::runtime {

namespace {

// Turns a parse result into a Status by dropping the parsed value, so every parser fits one return
// type; a failed parse passes its error through unchanged.
template <typename T>
Status verdict(const Result<T>& read) {
  if (!read) return fail(read.error());
  return {};
}

}  // namespace

Status check_command_params(CommandKind kind, const Json& params) {
  switch (kind) {
    case CommandKind::FileRead: return verdict(parse_read_params(params));
    case CommandKind::FileWrite: return verdict(parse_write_params(params));
    case CommandKind::FilePatch: return verdict(parse_patch_params(params));
    case CommandKind::FileDelete: return verdict(parse_delete_params(params));
    case CommandKind::DirectoryList: return verdict(parse_list_params(params));
    case CommandKind::TerminalRun: return verdict(parse_terminal_params(params));
    case CommandKind::ProcessStart: return verdict(parse_start_params(params));
    case CommandKind::ProcessStop: return verdict(parse_stop_params(params));
    case CommandKind::GitStatus: return verdict(parse_status_params(params));
    case CommandKind::GitDiff: return verdict(parse_diff_params(params));
    case CommandKind::GitCommit: return verdict(parse_commit_params(params));
    case CommandKind::CodeSearch: return verdict(parse_search_params(params));
  }
  // Reached only for a value outside the listed enumerators, because each listed kind returns
  // inside the switch.
  return fail(runtime_error(ErrorCode::Internal, "bilinmeyen komut türü"));
}

// Any other kind, or a terminal or start command whose params fail to parse, gives no text.
std::optional<std::string> command_text_param(CommandKind kind, const Json& params) {
  if (kind == CommandKind::TerminalRun) {
    if (auto read = parse_terminal_params(params)) return std::move(read->command);
  } else if (kind == CommandKind::ProcessStart) {
    if (auto read = parse_start_params(params)) return std::move(read->command);
  }
  return std::nullopt;
}

}  // namespace orvex::runtime
