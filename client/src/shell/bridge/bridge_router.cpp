#include "shell/bridge/bridge_router.hpp"

namespace orvex::client::shell {
namespace {

constexpr std::string_view kUpdaterPrefix = "plugin:updater|";
constexpr std::string_view kProcessPrefix = "plugin:process|";

}  // namespace

std::string command_not_found_text(std::string_view name) {
  return "command " + std::string(name) + " not found";
}

void BridgeRouter::route(std::string_view name, protocol::Json args, Responder respond) {
  // A name with a plugin prefix never reaches the dispatcher, and a core
  // command name never reaches a plugin.
  bool taken = false;
  if (name.starts_with(kUpdaterPrefix)) {
    taken = updater_.handle(name.substr(kUpdaterPrefix.size()), args, respond);
  } else if (name.starts_with(kProcessPrefix)) {
    taken = process_.handle(name.substr(kProcessPrefix.size()), args, respond);
  } else {
    taken = dispatcher_.dispatch(name, std::move(args), respond);
  }
  if (!taken) respond(reject(command_not_found_text(name)));
}

}  // namespace orvex::client::shell
