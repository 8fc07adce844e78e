#include "pipeline/command_preparation.hpp"

#include <algorithm>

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

enum class PathKind { Required, Optional, List };

struct PathParam {
  PathKind kind;
  const char* name;
};

// The path parameters of a command kind, in resolution order.
std::vector<PathParam> path_params(protocol::CommandKind kind) {
  switch (kind) {
    case protocol::CommandKind::FileRead:
    case protocol::CommandKind::FileWrite:
    case protocol::CommandKind::FilePatch:
    case protocol::CommandKind::FileDelete: return {{PathKind::Required, "path"}};
    case protocol::CommandKind::DirectoryList:
    case protocol::CommandKind::CodeSearch: return {{PathKind::Optional, "path"}};
    case protocol::CommandKind::TerminalRun:
    case protocol::CommandKind::ProcessStart:
    case protocol::CommandKind::GitStatus: return {{PathKind::Optional, "cwd"}};
    case protocol::CommandKind::GitDiff:
    case protocol::CommandKind::GitCommit: return {{PathKind::Optional, "cwd"}, {PathKind::List, "paths"}};
    case protocol::CommandKind::ProcessStop: return {};
  }
  return {};
}

protocol::PermissionCategory access_category(protocol::CommandKind kind) {
  switch (kind) {
    case protocol::CommandKind::FileWrite:
    case protocol::CommandKind::FilePatch: return protocol::PermissionCategory::FsWrite;
    case protocol::CommandKind::FileDelete: return protocol::PermissionCategory::FsDelete;
    default: return protocol::PermissionCategory::FsRead;
  }
}

protocol::Result<ResolvedPath> resolve_param(const Dispatcher& dispatcher, std::string_view text,
                                   protocol::PermissionCategory category, std::string_view name,
                                   bool allow_runtime_dir = false) {
  auto resolved = resolve_path(dispatcher.root, text, category, allow_runtime_dir);
  if (!resolved) return fail(protocol::with_detail(std::move(resolved.error()), "field", name));
  return resolved;
}

// The text of a single path parameter: required, or "." when optional and absent.
protocol::Result<std::string> single_path_text(const protocol::Json& params, const PathParam& param) {
  auto it = params.find(param.name);
  if (it == params.end() || it->is_null()) {
    if (param.kind == PathKind::Required)
      return fail(protocol::invalid_field("missing_param", messages::param_fault(param.name, messages::kRequired), param.name));
    return std::string(".");
  }
  if (!it->is_string())
    return fail(protocol::invalid_field("invalid_params", messages::param_fault(param.name, messages::kMustBeText), param.name));
  return it->get<std::string>();
}

protocol::Status resolve_param_into(const Dispatcher& dispatcher, const protocol::Json& params, protocol::CommandKind kind,
                          const PathParam& param, RequestPaths& paths) {
  std::vector<std::string> texts;
  if (param.kind == PathKind::List) {
    auto list = string_list_param(params, param.name);
    if (!list) return fail(std::move(list.error()));
    texts = std::move(*list);
  } else {
    auto text = single_path_text(params, param);
    if (!text) return fail(std::move(text.error()));
    texts.push_back(std::move(*text));
  }
  const bool search = kind == protocol::CommandKind::CodeSearch;
  const protocol::PermissionCategory category = param.kind == PathKind::Required ? access_category(kind)
                                                                        : protocol::PermissionCategory::FsRead;
  for (const std::string& text : texts) {
    auto resolved = resolve_param(dispatcher, text, category, param.name, search);
    if (!resolved) return fail(std::move(resolved.error()));
    paths.push_back(RequestPath{std::move(*resolved), param.name});
  }
  return {};
}

std::uint32_t flags_word(const ResolvedPath& path) {
  return static_cast<std::uint32_t>(path.git_dir) | static_cast<std::uint32_t>(path.env_file) << 8 |
         static_cast<std::uint32_t>(path.secret_file) << 16 |
         static_cast<std::uint32_t>(path.runtime_dir) << 24;
}

}  // namespace

protocol::Result<RequestPaths> resolve_request_paths(const Dispatcher& dispatcher, const protocol::Request& request,
                                           const protocol::CommandTypeInfo& info) {
  RequestPaths paths;
  for (const PathParam& param : path_params(info.command_kind)) {
    if (auto done = resolve_param_into(dispatcher, request.params, info.command_kind, param, paths); !done)
      return fail(std::move(done.error()));
  }
  if (info.command_kind == protocol::CommandKind::FilePatch) {
    auto text = single_path_text(request.params, {PathKind::Required, "path"});
    if (!text) return fail(std::move(text.error()));
    auto resolved = resolve_param(dispatcher, *text, protocol::PermissionCategory::FsRead, "path");
    if (!resolved) return fail(std::move(resolved.error()));
    paths.push_back(RequestPath{std::move(*resolved), "path_read"});
  }
  return paths;
}

std::uint32_t request_path_flags(const RequestPaths& paths) {
  std::uint32_t flags = 0;
  for (const RequestPath& path : paths) flags |= flags_word(path.resolved);
  return flags;
}

const RequestPath* find_request_path(const RequestPaths& paths, std::string_view name) {
  for (const RequestPath& path : paths)
    if (path.name == name) return &path;
  return nullptr;
}

std::vector<std::string> request_display_paths(const RequestPaths& paths) {
  std::vector<std::string> displays;
  for (const RequestPath& path : paths) displays.push_back(path.resolved.display);
  return displays;
}

std::vector<const RequestPath*> request_paths_named(const RequestPaths& paths, std::string_view name) {
  std::vector<const RequestPath*> named;
  for (const RequestPath& path : paths)
    if (path.name == name) named.push_back(&path);
  return named;
}

protocol::Result<std::optional<RiskAssessment>> risk_precheck(const Dispatcher& dispatcher,
                                                    const protocol::Request& request,
                                                    const protocol::CommandTypeInfo& info) {
  const protocol::CommandKind kind = info.command_kind;
  if (kind != protocol::CommandKind::TerminalRun && kind != protocol::CommandKind::ProcessStart) return std::nullopt;
  auto text = command_text_param(kind, request.params);
  if (!text) return fail(protocol::invalid_field("missing_param", messages::param_fault("command", messages::kRequired), "command"));
  RiskAssessment assessment = classify_command(dispatcher.settings.shell, *text);
  if (assessment.level == RiskLevel::DenyPattern) {
    protocol::RuntimeError error = permission_denied(info.permission_category, "policy");
    error = protocol::with_detail(std::move(error), "risk_class", "deny");
    return fail(protocol::with_detail(std::move(error), "risk_reasons", assessment.reasons));
  }
  return assessment;
}

namespace {

std::uint64_t capped(std::optional<std::uint64_t> requested, std::uint64_t fallback, std::uint64_t cap) {
  return std::min(requested.value_or(fallback), cap);
}

protocol::Status kind_limits(const Dispatcher& dispatcher, const protocol::Request& request, protocol::CommandKind kind,
                   CommandLimits& limits) {
  const RuntimeLimits& caps = dispatcher.limits;
  const protocol::Json& params = request.params;
  switch (kind) {
    case protocol::CommandKind::FileRead: {
      auto read = parse_read_params(params);
      if (!read) return fail(std::move(read.error()));
      limits.read_max_bytes = capped(read->max_bytes, caps.default_read_bytes, caps.read_bytes_cap);
      return {};
    }
    case protocol::CommandKind::GitDiff: {
      auto diff = parse_diff_params(params);
      if (!diff) return fail(std::move(diff.error()));
      limits.read_max_bytes = capped(diff->max_bytes, caps.default_read_bytes, caps.read_bytes_cap);
      return {};
    }
    case protocol::CommandKind::TerminalRun: {
      auto terminal = parse_terminal_params(params);
      if (!terminal) return fail(std::move(terminal.error()));
      limits.output_max_bytes =
          capped(terminal->max_output_bytes, caps.default_output_bytes, caps.output_bytes_cap);
      return {};
    }
    case protocol::CommandKind::DirectoryList: {
      auto list = parse_list_params(params);
      if (!list) return fail(std::move(list.error()));
      limits.max_entries = capped(list->max_entries, caps.default_max_entries, caps.max_entries_cap);
      limits.max_depth =
          std::min<std::uint64_t>(capped(list->max_depth, caps.default_max_depth, caps.max_depth_cap), 64);
      return {};
    }
    case protocol::CommandKind::FileWrite: {
      auto write = parse_write_params(params);
      if (!write) return fail(std::move(write.error()));
      auto size = decoded_content_size(write->content, write->encoding);
      if (!size) return fail(std::move(size.error()));
      return content_limit_error(caps, *size);
    }
    case protocol::CommandKind::CodeSearch: {
      auto search = parse_search_params(params);
      if (!search) return fail(std::move(search.error()));
      if (auto valid = validate_search_limits(*search); !valid) return valid;
      limits.search = search_limits(*search);
      return {};
    }
    default: return {};
  }
}

}  // namespace

protocol::Result<CommandLimits> command_limits(const Dispatcher& dispatcher, const protocol::Request& request,
                                     const protocol::CommandTypeInfo& info) {
  const RuntimeLimits& caps = dispatcher.limits;
  CommandLimits limits;
  const std::uint64_t* requested = request.timeout_ms ? &*request.timeout_ms : nullptr;
  limits.timeout = std::chrono::milliseconds(protocol::effective_timeout_ms(info, requested, caps.timeout_cap_ms));
  limits.read_max_bytes = std::min(caps.default_read_bytes, caps.read_bytes_cap);
  limits.output_max_bytes = std::min(caps.default_output_bytes, caps.output_bytes_cap);
  limits.content_max_bytes = caps.content_bytes_cap;
  limits.max_entries = std::min(caps.default_max_entries, caps.max_entries_cap);
  limits.max_depth = std::min<std::uint64_t>({caps.default_max_depth, caps.max_depth_cap, 64});
  if (auto done = kind_limits(dispatcher, request, info.command_kind, limits); !done)
    return fail(std::move(done.error()));
  return limits;
}

}  // namespace orvex::runtime
