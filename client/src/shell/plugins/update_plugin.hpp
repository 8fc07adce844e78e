// The update plugin: the page's check and download-and-install, run on one
// thread of their own in arrival order (they block on the network and the
// disk), with the download's progress sent to the page's channel.
#pragma once

#include <string_view>

#include "dispatch/worker_pool.hpp"
#include "shell/plugins/plugin_command.hpp"
#include "update/updater.hpp"

namespace orvex::client::shell {

class UpdatePlugin {
 public:
  UpdatePlugin(update::Updater& updater, ChannelSend send);

  // False for a name that is not this plugin's ("check", "download",
  // "install", "download_and_install"); else `respond` is called once.
  bool handle(std::string_view name, const protocol::Json& args, Responder respond);

 private:
  update::Updater& updater_;
  ChannelSend send_;
  WorkerPool worker_{1};
};

// The page's form of an offer: {version, currentVersion, body, date}.
protocol::Json offer_json(const update::UpdateOffer& offer);

// {"event":"Started","data":{"contentLength":N}}, {"event":"Progress",
// "data":{"chunkLength":N}} or {"event":"Finished"}.
protocol::Json progress_json(const update::UpdateProgress& progress);

}  // namespace orvex::client::shell
