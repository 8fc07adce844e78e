/*
 * Prepares a registered command using the dispatcher's workspace root, shell setting and limit
 * caps. Path resolution walks the row's PathUse list in order and stops at the first failure,
 * tagging the error with that parameter's field. The risk precheck classifies a command line
 * against the shell setting. command_limits fills in the defaults before the row's hook overrides
 * them; for file.write that hook also decodes the content in place, which is why params is taken
 * by non-const reference.
 */
#include "pipeline/command_preparation.hpp"

#include <algorithm>

#include "pipeline/command_table.hpp"
#include "messages/runtime_messages.hpp"
#include "permission/permission_manager.hpp"
#include "pipeline/command_params.hpp"
#include "commands/files/file_content.hpp"
#include "commands/files/file_params.hpp"
#include "commands/git/git_params.hpp"
#include "commands/files/list_params.hpp"
#include "commands/command_support/param_fields.hpp"
#include "commands/process/process_params.hpp"
#include "commands/search/search_params.hpp"

namespace orvex::runtime {

namespace {

protocol::Result<ResolvedPath> resolve_param(const Dispatcher& dispatcher, std::string_view text,
                                   protocol::PermissionCategory category, std::string_view name,
                                   bool allow_runtime_dir = false) {
  auto resolved = resolve_path(dispatcher.root, text, category, allow_runtime_dir);
  // Adding the parameter under "field" tells the client which path failed, for example "cwd"
  // rather than "paths".
  if (!resolved) return fail(protocol::with_detail(std::move(resolved.error()), "field", name));
  return resolved;
}

std::uint32_t flags_word(const ResolvedPath& path) {
  // Each boolean takes its own byte: a secret file alone gives 0x10000, and a git dir plus a
  // runtime dir gives 0x01000001.
  return static_cast<std::uint32_t>(path.git_dir) | static_cast<std::uint32_t>(path.env_file) << 8 |
         static_cast<std::uint32_t>(path.secret_file) << 16 |
         static_cast<std::uint32_t>(path.runtime_dir) << 24;
}

}  // namespace

protocol::Result<RequestPaths> resolve_request_paths(const Dispatcher& dispatcher, const protocol::CommandTypeInfo& info,
                                                     const CommandParams& params) {
  RequestPaths paths;
  // The row receives the type's own permission category and decides which uses keep it and which
  // are resolved for fs.read instead.
  for (PathUse& use : command_row(info.command_kind).paths(params, info.permission_category)) {
    auto resolved = resolve_param(dispatcher, use.text, use.category, use.field, use.allow_runtime_dir);
    if (!resolved) return fail(std::move(resolved.error()));
    paths.push_back(RequestPath{std::move(*resolved), std::string(use.name)});
  }
  return paths;
}

std::uint32_t request_path_flags(const RequestPaths& paths) {
  std::uint32_t flags = 0;
  // Because the words are ORed, a flag is set when any one path carries it.
  for (const RequestPath& path : paths) flags |= flags_word(path.resolved);
  return flags;
}

std::vector<std::string> request_display_paths(const RequestPaths& paths) {
  std::vector<std::string> displays;
  for (const RequestPath& path : paths) displays.push_back(path.resolved.display);
  return displays;
}

protocol::Result<std::optional<RiskAssessment>> risk_precheck(const Dispatcher& dispatcher,
                                                              const protocol::CommandTypeInfo& info,
                                                              const CommandParams& params) {
  const CommandRow& row = command_row(info.command_kind);
  // Only rows with a command-line accessor are classified, and every other kind passes with no
  // assessment.
  if (row.command_text == nullptr) return std::nullopt;
  const std::string* text = row.command_text(params);
  // A null command line is reported as the required `command` parameter being missing.
  if (!text) return fail(protocol::invalid_field("missing_param", messages::param_fault("command", messages::kRequired), "command"));
  RiskAssessment assessment = classify_command(dispatcher.settings.shell, *text);
  // A deny-pattern line fails here, before any permission is asked, with PERMISSION_DENIED for the
  // reason "policy", plus risk_class "deny" and the classifier's reasons.
  if (assessment.level == RiskLevel::DenyPattern) {
    protocol::RuntimeError error = permission_denied(info.permission_category, "policy");
    error = protocol::with_detail(std::move(error), "risk_class", "deny");
    return fail(protocol::with_detail(std::move(error), "risk_reasons", assessment.reasons));
  }
  return assessment;
}

protocol::Result<CommandLimits> command_limits(const Dispatcher& dispatcher, const protocol::Request& request,
                                               const protocol::CommandTypeInfo& info, CommandParams& params) {
  const RuntimeLimits& caps = dispatcher.limits;
  CommandLimits limits;
  // Passing a pointer keeps an absent timeout distinct from an explicit zero.
  const std::uint64_t* requested = request.timeout_ms ? &*request.timeout_ms : nullptr;
  limits.timeout = std::chrono::milliseconds(protocol::effective_timeout_ms(info, requested, caps.timeout_cap_ms));
  limits.read_max_bytes = std::min(caps.default_read_bytes, caps.read_bytes_cap);
  limits.output_max_bytes = std::min(caps.default_output_bytes, caps.output_bytes_cap);
  limits.content_max_bytes = caps.content_bytes_cap;
  limits.max_entries = std::min(caps.default_max_entries, caps.max_entries_cap);
  // Depth is also held to 64 whatever the caps say: a default of 100 and a cap of 80 give 64.
  limits.max_depth = std::min<std::uint64_t>({caps.default_max_depth, caps.max_depth_cap, 64});
  const CommandRow& row = command_row(info.command_kind);
  if (row.limits != nullptr) {
    // A row's hook can fail, for example when file.write content does not decode or search limits
    // are out of range, and its error ends preparation.
    if (auto done = row.limits(caps, params, limits); !done) return fail(std::move(done.error()));
  }
  return limits;
}

}  // namespace orvex::runtime
