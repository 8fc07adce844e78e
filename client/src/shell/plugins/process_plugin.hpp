// The process plugin: the page's "exit" and "restart". Both first stop the
// runtime child (off the window's thread: stopping waits for its grace
// period), then hand over to the window, which quits its loop, after
// starting the client anew for a restart.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "dispatch/worker_pool.hpp"
#include "shell/plugins/plugin_command.hpp"

namespace orvex::client::shell {

// What the window does for the plugin; both are called off the GTK thread.
class ProcessControl {
 public:
  virtual ~ProcessControl() = default;
  // Ends the window's loop; the program then exits with `code`.
  virtual void exit(int code) = 0;
  // Starts the client anew with this one's arguments, then ends this one as
  // exit(0) does; error when the new client cannot be started.
  virtual std::expected<void, std::string> restart() = 0;
};

class ProcessPlugin {
 public:
  ProcessPlugin(ProcessControl& control, std::function<void()> stop_runtime);

  // False for a name that is not this plugin's ("exit", "restart"); else
  // `respond` is called once (for "exit" before the window quits).
  bool handle(std::string_view name, const protocol::Json& args, Responder respond);

 private:
  ProcessControl& control_;
  std::function<void()> stop_runtime_;
  WorkerPool worker_{1};
};

}  // namespace orvex::client::shell
