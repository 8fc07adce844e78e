/*
 * Answers code.search. run_code_search resolves the path parameter and answers a root that must
 * not be read with unread_root_result, without searching it. Otherwise it compiles the pattern and
 * runs the walk as a blocking job. The job bounds itself by the command's timeout, and the caller
 * waits only on the command's cancellation token. A finished job becomes the answer through
 * job_answer, and join failures carry the fixed search-job prefix.
 */
#include "commands/search/executor_search.hpp"

#include "commands/command_support/job_race.hpp"
#include "commands/search/search_limits.hpp"
#include "commands/search/search_pattern.hpp"
#include "commands/command_support/search_protected.hpp"
#include "commands/search/search_result.hpp"
#include "commands/search/search_walk.hpp"
#include "commands/search/search_params.hpp"
#include "messages/runtime_messages.hpp"

namespace orvex::runtime {

namespace {

constexpr std::string_view kJoinFailure = messages::kSearchJobFailedPrefix;

// A search root that must not be read: a protected name or a folder the walk
// never enters.
bool unreadable_root(const ResolvedPath& path) {
  // Environment files, secret files and the runtime folder are refused, as are display paths that
  // the protected-name check or the walk's component filter would reject.
  return path.env_file || path.secret_file || path.runtime_dir ||
         is_protected_search_path(path.display) || path_component_matches(path.display);
}

}  // namespace

protocol::Result<protocol::Json> run_code_search(const CommandContext& command, SearchParams params) {
  const SearchMode mode = search_mode_param(params);
  auto path = resolved_path(command, "path");
  if (!path) return fail(std::move(path.error()));
  const ResolvedPath& target = **path;
  if (unreadable_root(target)) {
    return to_result_value(unread_root_result(params.query, std::string(search_mode_name(mode))));
  }
  // Symbol mode always matches case-sensitively, whatever the case_sensitive parameter says.
  const bool case_sensitive = mode == SearchMode::Symbol || params.case_sensitive;
  auto pattern = compile_search_pattern(mode, params.query, case_sensitive);
  if (!pattern) return fail(std::move(pattern.error()));
  // The job stops itself at its own deadline; only the cancellation is raced,
  // and a cancelled job is told to stop.
  SearchRun run{.cancel = JobCancelFlag{}};
  const SearchLimits limits = search_limits(params);
  // The walk's inputs are captured into the closure. The query, the glob and the compiled pattern
  // are moved in, so params and pattern are not read after this point.
  auto job = spawn_blocking([root = command.root, absolute = target.absolute,
                             display = target.display, query = std::move(params.query),
                             glob = std::move(params.glob), pattern = std::move(*pattern),
                             limits, timeout = command.limits.timeout, run] {
    return run_search(root, absolute, display, query, glob, pattern, limits, timeout, run);
  });
  // No deadline is given to the wait, so it ends only when the job finishes or command.token is
  // cancelled.
  auto waited = job.wait(std::nullopt, &command.token);
  if (std::holds_alternative<Cancelled>(waited)) {
    run.cancel->set();
    return fail(protocol::cancelled_error());
  }
  // Alternative 0 holds the job's own outcome. Any outcome other than that or a cancellation is
  // answered as an internal error ending in "job dropped".
  if (auto* done = std::get_if<0>(&waited)) return job_answer(std::move(*done), kJoinFailure);
  return fail(protocol::runtime_error(protocol::ErrorCode::Internal, std::string(kJoinFailure) + "job dropped"));
}

}  // namespace orvex::runtime
