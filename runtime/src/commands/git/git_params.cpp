/*
 * Turns the JSON parameters of git.status, git.diff and git.commit into their typed records. Each
 * parser hands read_in_order a key check followed by one reader per field, and each reader stores
 * its value into the record. When the combined status fails, its error is returned instead of the
 * record, so a caller gets either a filled record or one fault.
 */
#include "commands/git/git_params.hpp"

#include "commands/command_support/param_fields.hpp"
#include "messages/runtime_messages.hpp"
#include "text/unicode.hpp"

namespace orvex::runtime {

namespace {

// A required text that must keep something besides Unicode white space.
protocol::Result<std::string> commit_message_param(const protocol::Json& params) {
  auto message = required_text_param(params, "message");
  // A fault from required_text_param passes through unchanged, and only a present message is
  // trimmed. So "  \n" fails with kMustNotBeEmpty, while an accepted message is returned
  // untrimmed: " fix " stays " fix ".
  if (message && text::trim_unicode_white_space(*message).empty()) {
    return fail(invalid_param(messages::param_fault("message", messages::kMustNotBeEmpty), "message"));
  }
  return message;
}

}  // namespace

protocol::Result<GitStatusParams> parse_status_params(const protocol::Json& params) {
  GitStatusParams result;
  const protocol::Status status = read_in_order(
      [&] { return check_param_keys(params, {"cwd"}); },
      [&] { return store(optional_text_param(params, "cwd"), result.cwd); });
  if (!status) return fail(status.error());
  return result;
}

protocol::Result<GitDiffParams> parse_diff_params(const protocol::Json& params) {
  GitDiffParams result;
  const protocol::Status status = read_in_order(
      [&] {
        // These are the only keys allowed for git.diff, and each reader below uses one of these
        // names.
        return check_param_keys(params, {"cwd", "staged", "paths", "context_lines", "max_bytes"});
      },
      [&] { return store(optional_text_param(params, "cwd"), result.cwd); },
      [&] { return store(bool_param(params, "staged", false), result.staged); },
      [&] { return store(paths_param(param_value(params, "paths")), result.paths); },
      [&] {
        // An absent context_lines falls back to kDefaultContextLines (3). An absent max_bytes
        // stays unset, so its default and cap can be applied later.
        return store(count_param(params, "context_lines", kDefaultContextLines),
                     result.context_lines);
      },
      [&] { return store(positive_int_param(params, "max_bytes"), result.max_bytes); });
  if (!status) return fail(status.error());
  return result;
}

protocol::Result<GitCommitParams> parse_commit_params(const protocol::Json& params) {
  GitCommitParams result;
  const protocol::Status status = read_in_order(
      [&] { return check_param_keys(params, {"message", "cwd", "paths", "all", "allow_empty"}); },
      [&] { return store(commit_message_param(params), result.message); },
      [&] { return store(optional_text_param(params, "cwd"), result.cwd); },
      [&] { return store(paths_param(param_value(params, "paths")), result.paths); },
      [&] { return store(bool_param(params, "all", false), result.all); },
      [&] { return store(bool_param(params, "allow_empty", false), result.allow_empty); });
  if (!status) return fail(status.error());
  return result;
}

}  // namespace orvex::runtime
