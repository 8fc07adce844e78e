/*
 * Answers the page's exit and restart commands. The exit code is checked on the caller's thread.
 * Stopping the runtime, answering and handing over to ProcessControl then run on the plugin's
 * single worker, so the two commands run one at a time in arrival order.
 */
#include "shell/plugins/process_plugin.hpp"

#include <cstdint>
#include <limits>

namespace orvex::client::shell {

namespace {

// The optional integer "code" (0 when absent), within the range of an int.
std::expected<int, std::string> exit_code_arg(const protocol::Json& args) {
  const auto arg = args.find("code");
  // A null code counts as absent, so {"code": null} exits with 0.
  if (arg == args.end() || arg->is_null()) return 0;
  if (!arg->is_number_integer()) return std::unexpected(invalid_arg_text("exit", "code", "not an integer"));
  // Unsigned values are checked only against INT_MAX and signed ones against both bounds:
  // 3000000000 is out of range, and -1 is kept as -1.
  const bool fits = arg->is_number_unsigned()
                        ? arg->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<int>::max())
                        : arg->get<std::int64_t>() >= std::numeric_limits<int>::min() &&
                              arg->get<std::int64_t>() <= std::numeric_limits<int>::max();
  if (!fits) return std::unexpected(invalid_arg_text("exit", "code", "out of range"));
  return static_cast<int>(arg->get<std::int64_t>());
}

}  // namespace

ProcessPlugin::ProcessPlugin(ProcessControl& control, std::function<void()> stop_runtime)
    : control_(control), stop_runtime_(std::move(stop_runtime)) {}

bool ProcessPlugin::handle(std::string_view name, const protocol::Json& args, Responder respond) {
  if (name == "exit") {
    auto code = exit_code_arg(args);
    if (!code) {
      respond(reject(code.error()));
      return true;
    }
    worker_.post([this, code = *code, respond = std::move(respond)] {
      if (stop_runtime_) stop_runtime_();
      // The page gets its answer before exit hands the quit to the window.
      respond(answer_null());
      control_.exit(code);
    });
    return true;
  }
  if (name == "restart") {
    worker_.post([this, respond = std::move(respond)] {
      if (stop_runtime_) stop_runtime_();
      auto restarted = control_.restart();
      // On success, restart has already posted the quit to the window.
      respond(restarted ? answer_null() : reject(restarted.error()));
    });
    return true;
  }
  return false;
}

}  // namespace orvex::client::shell
