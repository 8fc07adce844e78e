/*
 * Routes a named UI command to its table entry and runs it off the caller's thread: dispatch looks
 * the name up, builds one job that takes the arguments, runs the body and calls the responder,
 * then posts it to the one-thread sync pool or the async pool by the entry's mode.
 */
#include "dispatch/dispatcher.hpp"

#include <exception>

#include "dispatch/command_table.hpp"

namespace orvex::client {
namespace {

// Takes the arguments and runs the body; whatever happens, one answer.
UiAnswer run_command(ClientCore& core, const CommandSpec& spec, const protocol::Json& args) {
  auto taken = take_args(spec.name, spec.args, args);
  if (!taken) return reject(taken.error());
  try {
    return spec.body(core, *taken);
  } catch (const std::exception& e) {
    return reject(std::string("internal error: ") + e.what());
  } catch (...) {
    return reject("internal error");
  }
}

}  // namespace

Dispatcher::Dispatcher(ClientCore core, std::size_t async_threads) : core_(core), async_(async_threads) {}

bool Dispatcher::dispatch(std::string_view name, protocol::Json args, Responder respond) {
  const CommandSpec* spec = find_command(name);
  if (spec == nullptr) return false;
  // Captures `this`; the pools are declared after core_, so they are destroyed first and finish
  // their jobs while core_ still exists.
  auto job = [this, spec, args = std::move(args), respond = std::move(respond)] {
    respond(run_command(core_, *spec, args));
  };
  (spec->mode == RunMode::Sync ? sync_ : async_).post(std::move(job));
  return true;
}

}  // namespace orvex::client
