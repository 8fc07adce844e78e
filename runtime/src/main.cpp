// orvex-runtime: executes an agent's commands inside one workspace folder,
// speaking one JSON object per line on standard input and output.
#include <csignal>
#include <string>
#include <vector>

#include "session/command_line.hpp"
#include "session/headless_session.hpp"
#include "protocol/ndjson_writer.hpp"

using namespace orvex::runtime;

int main(int argc, char** argv) {
  // A closed standard output must not kill the runtime: writes fail instead.
  std::signal(SIGPIPE, SIG_IGN);

  const std::vector<std::string> args(argv + 1, argv + argc);
  const CommandLine command_line = parse_command_line(args);
  if (std::holds_alternative<ShowHelp>(command_line)) {
    orvex::protocol::log_diagnostic(usage_text().substr(0, usage_text().size() - 1));
    return 0;
  }
  if (std::holds_alternative<ShowBanner>(command_line)) {
    orvex::protocol::log_diagnostic(banner_text().substr(0, banner_text().size() - 1));
    return 2;
  }
  if (const auto* error = std::get_if<CommandLineError>(&command_line)) {
    orvex::protocol::log_diagnostic("orvex-runtime: " + error->message);
    orvex::protocol::log_diagnostic(usage_text().substr(0, usage_text().size() - 1));
    return 2;
  }
  return run_headless(std::get<HeadlessOptions>(command_line));
}
