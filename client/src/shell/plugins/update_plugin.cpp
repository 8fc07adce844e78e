/*
 * Runs the page's update commands on the plugin's one worker thread. It shapes the updater's
 * offers and progress into the JSON the page reads. Progress goes through the send callback to the
 * channel named by the onEvent argument.
 */
#include "shell/plugins/update_plugin.hpp"

#include <algorithm>
#include <array>

namespace orvex::client::shell {
namespace {

UiAnswer void_answer(const std::expected<void, std::string>& result) {
  if (!result) return reject(result.error());
  return answer_null();
}

}  // namespace

protocol::Json offer_json(const update::UpdateOffer& offer) {
  protocol::Json json = protocol::Json::object();
  json["version"] = offer.version;
  json["currentVersion"] = offer.current_version;
  // Missing notes or date become JSON null rather than being left out, so all four keys are
  // present.
  json["body"] = offer.notes ? protocol::Json(*offer.notes) : protocol::Json(nullptr);
  json["date"] = offer.pub_date ? protocol::Json(*offer.pub_date) : protocol::Json(nullptr);
  return json;
}

protocol::Json progress_json(const update::UpdateProgress& progress) {
  using Kind = update::UpdateProgress::Kind;
  switch (progress.kind) {
    case Kind::Started: {
      protocol::Json data = protocol::Json::object();
      // An unknown length leaves data as an empty object.
      if (progress.content_length) data["contentLength"] = *progress.content_length;
      return {{"event", "Started"}, {"data", data}};
    }
    case Kind::Progress:
      return {{"event", "Progress"}, {"data", {{"chunkLength", progress.chunk_length}}}};
    case Kind::Finished:
      // Finished, like any kind not listed above, leaves the switch for the plain Finished event
      // below.
      break;
  }
  return {{"event", "Finished"}};
}

UpdatePlugin::UpdatePlugin(update::Updater& updater, ChannelSend send) : updater_(updater), send_(std::move(send)) {}

bool UpdatePlugin::handle(std::string_view name, const protocol::Json& args, Responder respond) {
  constexpr std::array<std::string_view, 4> kNames{"check", "download", "install", "download_and_install"};
  if (std::find(kNames.begin(), kNames.end(), name) == kNames.end()) return false;
  // The channel is read on the caller's thread. Without a valid onEvent, the sink discards
  // progress, but the command still runs.
  const auto channel = channel_arg(args, "onEvent");
  auto sink = [this, channel](const update::UpdateProgress& progress) {
    if (channel) send_(*channel, dump_json(progress_json(progress)));
  };
  // The name is copied because the caller's string_view need not outlive this call.
  worker_.post([this, name = std::string(name), sink, respond = std::move(respond)] {
    if (name == "check") {
      auto offer = updater_.check();
      if (!offer) return respond(reject(offer.error()));
      // An error rejects, no offer answers null, and an offer answers with its JSON text.
      return respond(*offer ? UiAnswer(dump_json(offer_json(**offer))) : answer_null());
    }
    if (name == "download") return respond(void_answer(updater_.download(sink)));
    if (name == "install") return respond(void_answer(updater_.install()));
    // Only download_and_install reaches here, since other names were refused above.
    respond(void_answer(updater_.download_and_install(sink)));
  });
  return true;
}

}  // namespace orvex::client::shell
