#include "browsing/browse_views.hpp"

#include <nlohmann/json.hpp>

namespace orvex::client {
namespace {

using Ordered = nlohmann::ordered_json;

Ordered text_or_null(const std::optional<std::string>& value) {
  return value ? Ordered(*value) : Ordered(nullptr);
}

// Texts here come from JSON the runtime sent or the page passed, so they are
// valid UTF-8; replacement keeps the answer whole if one ever is not.
std::string dump(const Ordered& value) { return value.dump(-1, ' ', false, Ordered::error_handler_t::replace); }

}  // namespace

std::string to_json(const DesktopListView& view) {
  Ordered entries = Ordered::array();
  for (const auto& entry : view.entries) {
    Ordered item = Ordered::object();
    item["path"] = entry.path;
    item["kind"] = entry.kind;
    entries.push_back(std::move(item));
  }
  Ordered out = Ordered::object();
  out["noWorkspace"] = view.no_workspace;
  out["commandId"] = text_or_null(view.command_id);
  out["listedPath"] = view.listed_path;
  out["entries"] = std::move(entries);
  out["error"] = text_or_null(view.error);
  out["emptyFolder"] = view.empty_folder;
  out["notice"] = text_or_null(view.notice);
  out["stale"] = view.stale;
  return dump(out);
}

std::string to_json(const DesktopFileView& view) {
  Ordered out = Ordered::object();
  out["commandId"] = text_or_null(view.command_id);
  out["content"] = text_or_null(view.content);
  out["truncated"] = view.truncated;
  out["error"] = text_or_null(view.error);
  out["stale"] = view.stale;
  return dump(out);
}

}  // namespace orvex::client
