/*
 * Thin entry points over the command table: each looks up the row for a kind and calls that row's
 * reader or its command-line accessor.
 */
#include "pipeline/command_params.hpp"

#include "pipeline/command_table.hpp"
#include "commands/files/file_params.hpp"
#include "commands/git/git_params.hpp"
#include "commands/files/list_params.hpp"
#include "commands/process/process_params.hpp"
#include "commands/search/search_params.hpp"
#include "messages/runtime_messages.hpp"

namespace orvex::runtime {

protocol::Result<CommandParams> read_command_params(protocol::CommandKind kind, const protocol::Json& params) {
  return command_row(kind).read(params);
}

const std::string* command_text(protocol::CommandKind kind, const CommandParams& params) {
  const CommandRow& row = command_row(kind);
  // Rows with no command-line accessor are the types that run no command line, and they give
  // nullptr here.
  return row.command_text == nullptr ? nullptr : row.command_text(params);
}

std::optional<std::string> command_text_param(protocol::CommandKind kind, const protocol::Json& params) {
  // The whole reader runs, so an error in any field, not only in `command`, yields nullopt.
  auto read = read_command_params(kind, params);
  if (!read) return std::nullopt;
  const std::string* text = command_text(kind, *read);
  if (text == nullptr) return std::nullopt;
  return *text;
}

}  // namespace orvex::runtime
