/*
 * Holds a constant table with one row per command kind, indexed by the kind's numeric value. Each
 * row gives its kind's reader, path list, limit hook, command-line accessor and executor. The
 * templates wrap each type's parser and runner, so the table sees only the CommandParams variant.
 * Every hook of a row calls std::get for that row's own type, so a row's reader and its other
 * hooks must agree on the alternative.
 */
#include "pipeline/command_table.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "commands/files/executor_files.hpp"
#include "commands/git/executor_git.hpp"
#include "commands/process/executor_process.hpp"
#include "commands/process/executor_terminal.hpp"
#include "commands/search/executor_search.hpp"
#include "commands/search/search_limits.hpp"

namespace orvex::runtime {

namespace {

using Category = protocol::PermissionCategory;
using Kind = protocol::CommandKind;

// ---- Readers and executors, typed once here.

template <typename Params, protocol::Result<Params> (*Parse)(const protocol::Json&)>
protocol::Result<CommandParams> read_as(const protocol::Json& params) {
  // The parser returns the concrete record: its error is passed on unchanged, and a success is
  // placed into the Params alternative of the variant.
  auto read = Parse(params);
  if (!read) return fail(std::move(read.error()));
  return CommandParams(std::in_place_type<Params>, std::move(*read));
}

protocol::Result<CommandParams> read_write(const protocol::Json& params) {
  auto read = parse_write_params(params);
  if (!read) return fail(std::move(read.error()));
  // The WriteCommand's second member starts empty; decode_write_content in write_limits fills the
  // record later, during limit computation.
  return CommandParams(std::in_place_type<WriteCommand>, WriteCommand{std::move(*read), {}});
}

template <typename Params, protocol::Result<protocol::Json> (*Run)(const CommandContext&, Params)>
protocol::Result<protocol::Json> execute_as(const CommandContext& context, CommandParams&& params) {
  // The record is moved out of the variant into the runner, so the params are spent after one
  // execution.
  return Run(context, std::move(std::get<Params>(params)));
}

// ---- Path parameters.

template <typename Params>
const std::string& path_of(const Params& record) {
  return record.path;
}
const std::string& path_of(const WriteCommand& write) { return write.params.path; }

std::vector<PathUse> no_paths(const CommandParams&, Category) { return {}; }

template <typename Params>
std::vector<PathUse> required_path(const CommandParams& params, Category category) {
  // Name and field are both "path", and the path is resolved for the category the caller passes,
  // which is the type's own.
  return {{"path", "path", path_of(std::get<Params>(params)), category}};
}

// file.patch writes its path and also reads it: the read is checked as fs.read.
std::vector<PathUse> patched_path(const CommandParams& params, Category category) {
  std::vector<PathUse> uses = required_path<PatchParams>(params, category);
  // The same text is resolved a second time as "path_read" for fs.read, so a patch needs both
  // categories; an error in either names field "path".
  uses.push_back({"path_read", "path", path_of(std::get<PatchParams>(params)), Category::FsRead});
  return uses;
}

PathUse optional_use(std::string_view name, const std::optional<std::string>& text, bool runtime_dir = false) {
  // An absent optional path becomes ".", and every optional use is resolved for fs.read whatever
  // the type's category.
  return {name, name, text.value_or("."), Category::FsRead, runtime_dir};
}

template <typename Params>
std::vector<PathUse> optional_path(const CommandParams& params, Category) {
  return {optional_use("path", std::get<Params>(params).path)};
}

// The search may start in the runtime's own folder: the walk keeps out of it.
std::vector<PathUse> search_path(const CommandParams& params, Category) {
  // The third argument lets only code.search resolve a path inside the runtime's own directory.
  return {optional_use("path", std::get<SearchParams>(params).path, true)};
}

template <typename Params>
std::vector<PathUse> cwd_path(const CommandParams& params, Category) {
  return {optional_use("cwd", std::get<Params>(params).cwd)};
}

template <typename Params>
std::vector<PathUse> cwd_and_paths(const CommandParams& params, Category) {
  const Params& record = std::get<Params>(params);
  std::vector<PathUse> uses{optional_use("cwd", record.cwd)};
  // Each listed path becomes its own fs.read use, after cwd; an empty list yields only the cwd
  // use.
  for (const std::string& path : record.paths) uses.push_back({"paths", "paths", path, Category::FsRead});
  return uses;
}

// ---- Limits.

std::uint64_t capped(std::optional<std::uint64_t> requested, std::uint64_t fallback, std::uint64_t cap) {
  // The requested value replaces the default, but the cap still applies: a request of 5000 with a
  // cap of 4096 gives 4096, and no request with a default of 1024 gives 1024.
  return std::min(requested.value_or(fallback), cap);
}

protocol::Status read_limits(const RuntimeLimits& caps, CommandParams& params, CommandLimits& limits) {
  limits.read_max_bytes =
      capped(std::get<ReadParams>(params).max_bytes, caps.default_read_bytes, caps.read_bytes_cap);
  return {};
}

protocol::Status diff_limits(const RuntimeLimits& caps, CommandParams& params, CommandLimits& limits) {
  limits.read_max_bytes =
      capped(std::get<GitDiffParams>(params).max_bytes, caps.default_read_bytes, caps.read_bytes_cap);
  return {};
}

protocol::Status terminal_limits(const RuntimeLimits& caps, CommandParams& params, CommandLimits& limits) {
  limits.output_max_bytes = capped(std::get<TerminalParams>(params).max_output_bytes,
                                   caps.default_output_bytes, caps.output_bytes_cap);
  return {};
}

protocol::Status list_limits(const RuntimeLimits& caps, CommandParams& params, CommandLimits& limits) {
  const ListParams& list = std::get<ListParams>(params);
  limits.max_entries = capped(list.max_entries, caps.default_max_entries, caps.max_entries_cap);
  // Depth is capped twice, first by the configured cap and then by 64, matching the default set in
  // command_limits.
  limits.max_depth =
      std::min<std::uint64_t>(capped(list.max_depth, caps.default_max_depth, caps.max_depth_cap), 64);
  return {};
}

// The content is decoded here, once, and checked against the content cap.
protocol::Status write_limits(const RuntimeLimits& caps, CommandParams& params, CommandLimits&) {
  // A decoding error or content over the cap is returned as the status and stops the command
  // before it runs.
  return decode_write_content(std::get<WriteCommand>(params), caps.content_bytes_cap);
}

protocol::Status search_limits_check(const RuntimeLimits&, CommandParams& params, CommandLimits&) {
  // Search ranges are checked here rather than in the reader, and the computed limits keep their
  // defaults.
  return validate_search_limits(std::get<SearchParams>(params));
}

// ---- Command lines.

template <typename Params>
const std::string* command_line(const CommandParams& params) {
  // The pointer refers into the params variant and is valid only while that variant lives
  // unchanged.
  return &std::get<Params>(params).command;
}

// ---- The table, in the order of the kinds.

constexpr std::array<CommandRow, 12> kRows = {{
    {Kind::FileRead, read_as<ReadParams, parse_read_params>, required_path<ReadParams>, read_limits, nullptr,
     execute_as<ReadParams, run_file_read>},
    {Kind::FileWrite, read_write, required_path<WriteCommand>, write_limits, nullptr,
     execute_as<WriteCommand, run_file_write>},
    {Kind::FilePatch, read_as<PatchParams, parse_patch_params>, patched_path, nullptr, nullptr,
     execute_as<PatchParams, run_file_patch>},
    {Kind::FileDelete, read_as<DeleteParams, parse_delete_params>, required_path<DeleteParams>, nullptr, nullptr,
     execute_as<DeleteParams, run_file_delete>},
    {Kind::DirectoryList, read_as<ListParams, parse_list_params>, optional_path<ListParams>, list_limits,
     nullptr, execute_as<ListParams, run_directory_list>},
    {Kind::TerminalRun, read_as<TerminalParams, parse_terminal_params>, cwd_path<TerminalParams>,
     terminal_limits, command_line<TerminalParams>, execute_as<TerminalParams, run_terminal>},
    {Kind::ProcessStart, read_as<StartParams, parse_start_params>, cwd_path<StartParams>, nullptr,
     command_line<StartParams>, execute_as<StartParams, run_process_start>},
    {Kind::ProcessStop, read_as<StopParams, parse_stop_params>, no_paths, nullptr, nullptr,
     execute_as<StopParams, run_process_stop>},
    {Kind::GitStatus, read_as<GitStatusParams, parse_status_params>, cwd_path<GitStatusParams>, nullptr,
     nullptr, execute_as<GitStatusParams, run_git_status>},
    {Kind::GitDiff, read_as<GitDiffParams, parse_diff_params>, cwd_and_paths<GitDiffParams>, diff_limits,
     nullptr, execute_as<GitDiffParams, run_git_diff>},
    {Kind::GitCommit, read_as<GitCommitParams, parse_commit_params>, cwd_and_paths<GitCommitParams>,
     nullptr, nullptr, execute_as<GitCommitParams, run_git_commit>},
    {Kind::CodeSearch, read_as<SearchParams, parse_search_params>, search_path, search_limits_check,
     nullptr, execute_as<SearchParams, run_code_search>},
}};

// Row i must hold kind i because command_row indexes by the kind's value, so a reordered table
// fails to compile.
static_assert([] {
  for (std::size_t i = 0; i < kRows.size(); ++i)
    if (static_cast<std::size_t>(kRows[i].kind) != i) return false;
  return true;
}());

}  // namespace

// The lookup is by position and relies on the ordering checked by the static_assert above.
const CommandRow& command_row(protocol::CommandKind kind) { return kRows[static_cast<std::size_t>(kind)]; }

}  // namespace orvex::runtime
