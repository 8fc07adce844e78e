// The page's event stream: the layers below the window (the permission relay,
// the server session) announce prompts and changes to the front end through
// it. The window shell delivers each event to the page's listeners of that
// name, in the order emitted; without a window (tests, headless) events go to
// whatever double the caller passes.
#pragma once

#include <string>

#include "protocol/json.hpp"

namespace orvex::client {

class UiEvents {
 public:
  virtual ~UiEvents() = default;
  // Never blocks on the page and never fails: a page that is gone or not yet
  // listening misses the event.
  virtual void emit(const std::string& name, const protocol::Json& payload) = 0;
};

}  // namespace orvex::client
