/*
 * Walks a JSON value recursively and checks that every string and every object key is valid UTF-8.
 */
#include "commands/command_support/job_race.hpp"

#include "text/unicode.hpp"

namespace orvex::runtime {

bool json_is_writable(const protocol::Json& value) {
  switch (value.type()) {
    case protocol::Json::value_t::string: return text::is_valid_utf8(value.get_ref<const std::string&>());
    case protocol::Json::value_t::array:
      for (const protocol::Json& item : value)
        if (!json_is_writable(item)) return false;
      return true;
    case protocol::Json::value_t::object:
      for (const auto& [key, item] : value.items())
        if (!text::is_valid_utf8(key) || !json_is_writable(item)) return false;
      return true;
    // Numbers, booleans and null hold no text, so they always pass.
    default: return true;
  }
}

}  // namespace orvex::runtime
