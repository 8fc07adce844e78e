/*
 * Runs the page's list, read and write commands. Each one checks the path against the registry and
 * builds its request while holding the state lock and then the registry lock. The request goes to
 * the runtime with no lock held, and the answer is recorded only if the generation captured at
 * preparation is still current. A listing's entries make their paths browsable. A read stores the
 * file's digest and truncation, which the next write of that path uses to refuse or to send as
 * expected_sha256.
 */
#include "browsing/desktop_browse.hpp"

#include "text/sha256.hpp"

namespace orvex::client {
namespace {

using protocol::Json;

// A request prepared under the locks, with the generation it belongs to.
struct Prepared {
  BrowseRequest request;
  // The listing_generation read under the lock; record_listing and record_read compare it again
  // when the answer comes back.
  std::uint64_t generation = 0;
};

// Invalid UTF-8 is replaced instead of throwing, so an error text can be built from any frame.
std::string compact(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Fails with NotReady when the state holds no runtime link; otherwise the link runs the request
// under the fixed browse run id, with `timeout` passed to it.
std::expected<Json, RuntimeChildError> run_on_runtime(ClientCore& core, BrowseRequest request,
                                                      std::chrono::milliseconds timeout) {
  auto link = runtime_link_of(core.state);
  if (!link) return std::unexpected(runtime_error::NotReady{});
  return link->execute(std::string(kBrowseRunId), request.command_id, std::move(request.request), timeout);
}

// The frame's result when `success` is true and `result` is an object.
const Json* success_result(const Json& frame) {
  if (!frame.is_object()) return nullptr;
  auto success = frame.find("success");
  auto result = frame.find("result");
  // `success` must be the JSON boolean true; a string "true" or the number 1 counts as failure.
  if (success == frame.end() || *success != Json(true) || result == frame.end() || !result->is_object()) {
    return nullptr;
  }
  return &*result;
}

std::optional<std::vector<BrowseEntry>> listing_entries(const Json& frame) {
  const Json* result = success_result(frame);
  // An empty result object is a failure, while {"entries": []} is an empty folder.
  if (result == nullptr || result->empty()) return std::nullopt;
  auto entries = result->find("entries");
  if (entries == result->end() || !entries->is_array()) return std::nullopt;
  std::vector<BrowseEntry> out;
  for (const auto& item : *entries) {
    // One malformed entry rejects the whole listing, so the registry never stores a partial one.
    if (!item.is_object() || !item.contains("path") || !item["path"].is_string() || !item.contains("type") ||
        !item["type"].is_string()) {
      return std::nullopt;
    }
    out.push_back({item["path"].get<std::string>(), item["type"].get<std::string>()});
  }
  return out;
}

// Looks at the workspace and the registry in one hold of both locks.
template <typename Build>
std::expected<Prepared, std::string_view> prepare(ClientCore& core, Build build) {
  // State lock first, registry lock second, the order the registry sets; both are released when
  // this returns, before the runtime is called.
  auto state = core.state.lock();
  if (!state->workspace_path) return std::unexpected(kNoWorkspace);
  auto registry = core.listed.lock();
  // Read before build under the same lock, so a clear_listed_paths after this point makes the
  // later record call refuse the answer.
  const std::uint64_t generation = registry->listing_generation;
  std::expected<BrowseRequest, std::string_view> request = build(*registry);
  if (!request) return std::unexpected(request.error());
  return Prepared{std::move(*request), generation};
}

DesktopFileView file_failure(std::optional<std::string> command_id, std::string error) {
  DesktopFileView view;
  view.command_id = std::move(command_id);
  view.error = std::move(error);
  return view;
}

DesktopFileView file_stale(std::string command_id) {
  DesktopFileView view;
  view.command_id = std::move(command_id);
  view.stale = true;
  return view;
}

}  // namespace

std::string browse_error_text(const Json& frame) {
  if (frame.is_object()) {
    auto error = frame.find("error");
    if (error != frame.end()) {
      if (error->is_object() && error->contains("message") && (*error)["message"].is_string()) {
        return (*error)["message"].get<std::string>();
      }
      return compact(*error);
    }
  }
  return compact(frame);
}

DesktopListView desktop_list(ClientCore& core, const std::string& path) {
  DesktopListView view;
  auto prepared = prepare(core, [&](ListedFields& registry) -> std::expected<BrowseRequest, std::string_view> {
    // The top "." needs no earlier listing; any other path must be a "dir" entry of its parent's
    // listing. Whichever builder runs consumes the next command id number.
    auto request = path == "." ? std::optional(build_list_request(registry, path)) : listed_dir_request(registry, path);
    if (!request) return std::unexpected(kNotListedDir);
    return std::move(*request);
  });
  if (!prepared) {
    // Only the no-workspace failure blanks listed_path; a path that is not listed keeps it.
    view.no_workspace = prepared.error() == kNoWorkspace;
    view.listed_path = view.no_workspace ? "" : path;
    view.error = std::string(prepared.error());
    return view;
  }
  view.listed_path = path;
  view.command_id = prepared->request.command_id;
  auto frame = run_on_runtime(core, std::move(prepared->request), core.timings.list_read_timeout);
  // A runtime failure still carries the command id, since the request was built.
  if (!frame) {
    view.error = runtime_child_error_text(frame.error());
    return view;
  }
  auto entries = listing_entries(*frame);
  if (!entries) {
    view.error = browse_error_text(*frame);
    return view;
  }
  // *entries is copied into the registry so it can still be moved into the view; a generation
  // changed since prepare drops the answer as stale, with no entries shown.
  if (!record_listing(*core.listed.lock(), prepared->generation, path, *entries)) {
    view.stale = true;
    return view;
  }
  view.empty_folder = entries->empty();
  if (view.empty_folder) view.notice = std::string(kEmptyFolderNotice);
  view.entries = std::move(*entries);
  return view;
}

DesktopFileView desktop_read(ClientCore& core, const std::string& path) {
  auto prepared = prepare(core, [&](ListedFields& registry) -> std::expected<BrowseRequest, std::string_view> {
    if (!is_listed_file(registry, path)) return std::unexpected(kNotListedFile);
    return build_browse_request(registry, "file.read", Json{{"path", path}});
  });
  if (!prepared) return file_failure(std::nullopt, std::string(prepared.error()));
  // The id is saved before the request is moved away, for every view that follows.
  std::string id = prepared->request.command_id;
  auto frame = run_on_runtime(core, std::move(prepared->request), core.timings.list_read_timeout);
  if (!frame) return file_failure(id, runtime_child_error_text(frame.error()));
  const Json* result = success_result(*frame);
  if (result == nullptr || !result->contains("content") || !(*result)["content"].is_string()) {
    return file_failure(id, browse_error_text(*frame));
  }
  ReadMark mark;
  // Only a boolean true marks truncation; a missing or other value leaves the file writable.
  mark.truncated = result->value("truncated", Json(false)) == Json(true);
  // A missing or non-string digest leaves sha256 empty, and desktop_write then sends no
  // expected_sha256.
  if (auto digest = result->find("sha256"); digest != result->end() && digest->is_string()) {
    mark.sha256 = digest->get<std::string>();
  }
  // A stale read stores no mark and shows no content.
  if (!record_read(*core.listed.lock(), prepared->generation, path, mark)) return file_stale(id);
  DesktopFileView view;
  view.command_id = id;
  view.content = (*result)["content"].get<std::string>();
  view.truncated = mark.truncated;
  return view;
}

DesktopFileView desktop_write(ClientCore& core, const std::string& path, const std::string& content) {
  auto prepared = prepare(core, [&](ListedFields& registry) -> std::expected<BrowseRequest, std::string_view> {
    if (!is_listed_file(registry, path)) return std::unexpected(kNotListedFile);
    Json params = {{"path", path}, {"content", content}, {"encoding", "utf-8"}, {"overwrite", true}};
    // A path never read has no mark, so its write goes out without expected_sha256.
    if (auto mark = registry.reads.find(path); mark != registry.reads.end()) {
      if (mark->second.truncated) return std::unexpected(kTruncatedWriteRefused);
      if (!mark->second.sha256.empty()) params["expected_sha256"] = mark->second.sha256;
    }
    return build_browse_request(registry, "file.write", std::move(params));
  });
  if (!prepared) return file_failure(std::nullopt, std::string(prepared.error()));
  std::string id = prepared->request.command_id;
  auto frame = run_on_runtime(core, std::move(prepared->request), core.timings.write_timeout);
  if (!frame) return file_failure(id, runtime_child_error_text(frame.error()));
  // Only success true is required; unlike a read, no result object is examined.
  if (!frame->is_object() || !frame->contains("success") || (*frame)["success"] != Json(true)) {
    return file_failure(id, browse_error_text(*frame));
  }
  // The digest of the text just written becomes the new, untruncated mark, so the next write
  // expects exactly this content; the view echoes the content sent.
  if (!record_read(*core.listed.lock(), prepared->generation, path, {text::sha256_hex(content), false})) {
    return file_stale(id);
  }
  DesktopFileView view;
  view.command_id = id;
  view.content = content;
  return view;
}

}  // namespace orvex::client
