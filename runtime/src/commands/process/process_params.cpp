/*
 * Turns the JSON params of terminal.run, process.start and process.stop into typed structs. Each
 * parser hands its steps to read_in_order: first the check of allowed keys, then one store per
 * field into the struct. If a step fails, the parser fails with the status read_in_order returns.
 * The shared env reader layers a per-entry check on top of the text map reader.
 */
#include "commands/process/process_params.hpp"

#include "commands/command_support/child_env.hpp"
#include "commands/command_support/param_fields.hpp"
#include "messages/runtime_messages.hpp"

namespace orvex::runtime {

namespace {

// The request's `env`, refused at its first entry (in key order) that cannot
// be a variable of the child's environment.
protocol::Status check_env_entries(const EnvParams& env) {
  // std::map iterates in key order, so if entries "B" and "A" are both bad, the error names "A".
  for (const auto& [name, value] : env) {
    // Entries that env_entry_valid accepts are skipped; the branches below only choose the message
    // for a rejected one.
    if (env_entry_valid(name, value)) continue;
    if (name.empty()) return fail(invalid_param(std::string(messages::kEnvEmptyName), "env"));
    // The two-character view holds '=' and NUL. A plain "=\0" literal would end at the NUL, and
    // only '=' would be searched for.
    if (name.find_first_of(std::string_view("=\0", 2)) != std::string::npos)
      return fail(invalid_param(messages::env_invalid_name(name), "env"));
    // Any rejection that is neither an empty name nor a bad character in the name is reported as a
    // NUL in the value.
    return fail(invalid_param(messages::env_value_has_nul(name), "env"));
  }
  return {};
}

protocol::Result<EnvParams> env_param(const protocol::Json& params) {
  auto env = text_map_param(params, "env");
  // A read error from the text map reader is returned unchanged, before any entry is checked.
  if (!env) return env;
  if (protocol::Status checked = check_env_entries(*env); !checked) return fail(std::move(checked.error()));
  return env;
}

}  // namespace

protocol::Result<TerminalParams> parse_terminal_params(const protocol::Json& params) {
  TerminalParams result;
  const protocol::Status status = read_in_order(
      [&] {
        // Keys outside this list are refused before any field is read.
        return check_param_keys(params, {"command", "cwd", "env", "stream", "max_output_bytes"});
      },
      [&] { return store(non_empty_text_param(params, "command"), result.command); },
      [&] { return store(optional_text_param(params, "cwd"), result.cwd); },
      [&] { return store(env_param(params), result.env); },
      [&] { return store(bool_param(params, "stream", false), result.stream); },
      [&] {
        return store(positive_int_param(params, "max_output_bytes"), result.max_output_bytes);
      });
  if (!status) return fail(status.error());
  return result;
}

protocol::Result<StartParams> parse_start_params(const protocol::Json& params) {
  StartParams result;
  const protocol::Status status = read_in_order(
      [&] { return check_param_keys(params, {"command", "cwd", "env"}); },
      [&] { return store(non_empty_text_param(params, "command"), result.command); },
      [&] { return store(optional_text_param(params, "cwd"), result.cwd); },
      [&] { return store(env_param(params), result.env); });
  if (!status) return fail(status.error());
  return result;
}

protocol::Result<StopParams> parse_stop_params(const protocol::Json& params) {
  StopParams result;
  const protocol::Status status = read_in_order(
      [&] { return check_param_keys(params, {"process_id", "force", "grace_ms"}); },
      [&] { return store(non_empty_text_param(params, "process_id"), result.process_id); },
      [&] { return store(bool_param(params, "force", false), result.force); },
      [&] { return store(count_param(params, "grace_ms", kDefaultGraceMs), result.grace_ms); });
  if (!status) return fail(status.error());
  return result;
}

}  // namespace orvex::runtime
