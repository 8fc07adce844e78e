// Where a bridge message goes: the core's UI commands to the dispatcher,
// "plugin:updater|…" and "plugin:process|…" to those plugins. Every other
// name is answered with the not-found text, so nothing else of the program
// is reachable from the page.
#pragma once

#include <string>
#include <string_view>

#include "dispatch/dispatcher.hpp"
#include "shell/plugins/process_plugin.hpp"
#include "shell/plugins/update_plugin.hpp"

namespace orvex::client::shell {

// "command NAME not found".
std::string command_not_found_text(std::string_view name);

class BridgeRouter {
 public:
  BridgeRouter(Dispatcher& dispatcher, UpdatePlugin& updater, ProcessPlugin& process)
      : dispatcher_(dispatcher), updater_(updater), process_(process) {}

  // `respond` is called exactly once, possibly on the calling thread.
  void route(std::string_view name, protocol::Json args, Responder respond);

 private:
  Dispatcher& dispatcher_;
  UpdatePlugin& updater_;
  ProcessPlugin& process_;
};

}  // namespace orvex::client::shell
