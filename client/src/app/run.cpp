#include "app/run.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/wiring.hpp"
#include "browsing/listed_paths.hpp"
#include "config/config_store.hpp"
#include "dispatch/dispatcher.hpp"
#include "shell/shell.hpp"
#include "state/startup.hpp"

namespace orvex::client::app {

int run(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  // A restart runs the program with the arguments it was given, GTK's too.
  std::vector<std::string> original(argv, argv + argc);
  if (auto display = shell::open_display(argc, argv); !display) {
    shell::print_fatal(display.error());
    return EXIT_FAILURE;
  }
  auto options = shell::parse_shell_options(argc, argv);
  if (!options) {
    shell::print_fatal(options.error());
    return EXIT_FAILURE;
  }
  options->argv = std::move(original);
  const shell::AppSettings settings = shell::build_app_settings();
  shell::Shell window(settings, std::move(*options));

  std::unique_ptr<Vault> vault = make_vault();
  std::shared_ptr<RuntimeLink> runtime_link = make_runtime_link();
  CoreStart start = start_core(process_config_dir_sources(), *vault, runtime_link);
  ConfigStore config(std::move(start.config_path));
  Layers layers = make_layers(window.events(), *vault, config, settings);
  ListedPaths listed;
  ClientCore core{*start.state, listed,    config,          *vault, *layers.service,
                  *layers.account, *layers.session, window.picker()};
  Dispatcher dispatcher(core);

  // The state's link is the live one: a connect replaces the first.
  auto stop_runtime = [&state = *start.state, grace = core.timings.disconnect_grace] {
    if (auto link = runtime_link_of(state)) link->stop_child(grace);
  };
  const int code = window.run(dispatcher, *layers.updater, stop_runtime);
  stop_runtime();
  // Workers may still be inside a blocking call (an HTTP request, a vault
  // read): end the process now rather than wait for them.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

}  // namespace orvex::client::app
