/*
 * Parses the JSON params of terminal, process-start and process-stop commands into their structs.
 * Each parser gives read_in_order a key check and then one reader per field. Each reader stores
 * its field into the result, and a failed status is returned as the parse error.
 */
#include "params/process_params.hpp"

#include "params/param_fields.hpp"

namespace orvex::runtime {

Result<TerminalParams> parse_terminal_params(const Json& params) {
  TerminalParams result;
  const Status status = read_in_order(
      [&] {
        return check_param_keys(params, {"command", "cwd", "env", "stream", "max_output_bytes"});
      },
      [&] { return store(non_empty_text_param(params, "command"), result.command); },
      [&] { return store(optional_text_param(params, "cwd"), result.cwd); },
      [&] { return store(text_map_param(params, "env"), result.env); },
      [&] { return store(bool_param(params, "stream", false), result.stream); },
      [&] {
        return store(positive_int_param(params, "max_output_bytes"), result.max_output_bytes);
      });
  // On failure the partly filled result is discarded, so callers never get a struct with only some
  // fields read.
  if (!status) return fail(status.error());
  return result;
}

Result<StartParams> parse_start_params(const Json& params) {
  StartParams result;
  const Status status = read_in_order(
      [&] { return check_param_keys(params, {"command", "cwd", "env"}); },
      [&] { return store(non_empty_text_param(params, "command"), result.command); },
      [&] { return store(optional_text_param(params, "cwd"), result.cwd); },
      [&] { return store(text_map_param(params, "env"), result.env); });
  if (!status) return fail(status.error());
  return result;
}

Result<StopParams> parse_stop_params(const Json& params) {
  StopParams result;
  const Status status = read_in_order(
      [&] { return check_param_keys(params, {"process_id", "force", "grace_ms"}); },
      [&] { return store(non_empty_text_param(params, "process_id"), result.process_id); },
      [&] { return store(bool_param(params, "force", false), result.force); },
      [&] { return store(count_param(params, "grace_ms", kDefaultGraceMs), result.grace_ms); });
  if (!status) return fail(status.error());
  return result;
}

}  // namespace orvex::runtime
