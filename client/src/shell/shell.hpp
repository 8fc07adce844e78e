// The window shell: opens the display, builds the window from the
// compiled-in settings, gives the layers below their page event stream and
// folder picker, routes the page's bridge messages to the dispatcher and the
// update and process plugins, and runs the GTK loop until the application
// exits.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dispatch/dispatcher.hpp"
#include "shell/app_settings.hpp"
#include "shell/bridge/bridge_router.hpp"
#include "shell/gtk/gtk_folder_picker.hpp"
#include "shell/gtk/gtk_poster.hpp"
#include "shell/gtk/main_window.hpp"
#include "shell/gtk/page_events.hpp"
#include "shell/plugins/process_plugin.hpp"
#include "shell/plugins/update_plugin.hpp"
#include "update/updater.hpp"

namespace orvex::client::shell {

struct ShellOptions {
  std::vector<std::string> argv;  // the program's arguments, for a restart
  bool automation = false;
  bool dev_server = false;
};

// Reads the program's own options ("--automation" where this build allows
// WebDriver, "--dev-server" in developer builds) from what GTK left of the
// arguments. Error: the text of the fatal line.
std::expected<ShellOptions, std::string> parse_shell_options(int argc, char** argv);

// Initialises GTK; error: why there is no display.
std::expected<void, std::string> open_display(int& argc, char**& argv);

// "error while running Orvex client: " + description, on standard error.
void print_fatal(const std::string& description);

class Shell {
 public:
  // Call after open_display().
  Shell(const AppSettings& settings, ShellOptions options, WindowOptions window = {});
  ~Shell();

  UiEvents& events() { return *events_; }
  FolderPicker& picker() { return *picker_; }
  MainWindow& window() { return *window_; }

  // Shows the window and runs the loop until the window closes, the page
  // asks to exit, or the automation session ends. Answer: the exit status.
  int run(Dispatcher& dispatcher, update::Updater& updater, std::function<void()> stop_runtime);

  // run() without the loop: wires the bridge and shows the window; the
  // caller iterates the default main context (tests).
  void start(Dispatcher& dispatcher, update::Updater& updater, std::function<void()> stop_runtime);
  // True once the window closed, the page asked to exit or automation ended.
  bool finished() const { return quit_; }
  int exit_code() const { return exit_code_; }

 private:
  class Control;

  ShellOptions options_;
  std::shared_ptr<GtkPoster> poster_;
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<PageEvents> events_;
  std::unique_ptr<GtkFolderPicker> picker_;
  std::unique_ptr<GMainLoop, void (*)(GMainLoop*)> loop_;
  void quit();

  int exit_code_ = 0;
  bool quit_ = false;
  // Made by run(); destroyed before the window, the router first, so no
  // plugin job outlives what it reaches.
  std::unique_ptr<Control> control_;
  std::unique_ptr<UpdatePlugin> update_plugin_;
  std::unique_ptr<ProcessPlugin> process_plugin_;
  std::unique_ptr<BridgeRouter> router_;
};

}  // namespace orvex::client::shell
