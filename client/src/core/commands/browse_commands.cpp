/*
 * Passes the first argument as path, and for a write the second as content, to the browse
 * functions and serializes their view; failures arrive in the view's error, never as a rejection.
 */
#include "browsing/desktop_browse.hpp"
#include "commands/commands.hpp"

namespace orvex::client::commands {

UiAnswer desktop_list(ClientCore& core, const Args& args) { return to_json(client::desktop_list(core, args.text(0))); }

UiAnswer desktop_read(ClientCore& core, const Args& args) { return to_json(client::desktop_read(core, args.text(0))); }

UiAnswer desktop_write(ClientCore& core, const Args& args) {
  return to_json(client::desktop_write(core, args.text(0), args.text(1)));
}

}  // namespace orvex::client::commands
