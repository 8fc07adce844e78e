// The answer of one UI command: a JSON text on success, or the rejection's
// text, which the window shell hands to the page as a JSON string.
#pragma once

#include <expected>
#include <functional>
#include <string>

namespace orvex::client {

using UiAnswer = std::expected<std::string, std::string>;
using Responder = std::function<void(UiAnswer)>;

inline UiAnswer reject(std::string text) { return std::unexpected(std::move(text)); }
inline UiAnswer answer_null() { return std::string("null"); }

}  // namespace orvex::client
