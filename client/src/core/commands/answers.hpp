// Answers shared by the command bodies.
#pragma once

#include "client_core.hpp"
#include "dispatch/ui_answer.hpp"

namespace orvex::client {

// A fresh status snapshot, or the writer's error text as the rejection.
UiAnswer answer_snapshot(ClientCore& core);

// The snapshot after a successful flow; its text otherwise.
UiAnswer answer_flow(ClientCore& core, const FlowResult& result);

// A text as a JSON string.
UiAnswer answer_text(const std::string& text);

}  // namespace orvex::client
