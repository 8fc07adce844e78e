/*
 * Helpers shared by the plugins: reading a page channel id out of an argument, compact JSON text,
 * and the invalid-argument message.
 */
#include "shell/plugins/plugin_command.hpp"

namespace orvex::client::shell {

std::optional<std::uint64_t> channel_arg(const protocol::Json& args, std::string_view name) {
  const auto arg = args.find(name);
  if (arg == args.end() || !arg->is_object()) return std::nullopt;
  const auto id = arg->find("__orvexChannel");
  if (id == arg->end() || !id->is_number_integer()) return std::nullopt;
  // Negative signed ids are refused: {"__orvexChannel": 7} gives 7, while -1 or 1.5 gives none.
  if (!id->is_number_unsigned() && id->get<std::int64_t>() < 0) return std::nullopt;
  return id->get<std::uint64_t>();
}

std::string dump_json(const protocol::Json& value) {
  // Indent -1 writes no newlines or spaces, and false keeps non-ASCII characters as UTF-8 instead
  // of escaping them.
  return value.dump(-1, ' ', false, protocol::Json::error_handler_t::replace);
}

std::string invalid_arg_text(std::string_view cmd, std::string_view name, std::string_view why) {
  return "invalid args `" + std::string(name) + "` for command `" + std::string(cmd) + "`: " + std::string(why);
}

}  // namespace orvex::client::shell
