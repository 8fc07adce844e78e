// libFuzzer target: the page's bridge messages as the window reads them, on
// any bytes: the message reader, the key and origin checks, which handler a
// name reaches, every command's argument taking, the plugins' arguments and
// the reply envelopes the page reads back.
// Nothing throws; an accepted message has string key and command and object
// arguments; taken arguments have the types their specs name; every reply
// envelope is one JSON object.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "dispatch/command_table.hpp"
#include "protocol/json_reader.hpp"
#include "shell/bridge/bridge_request.hpp"
#include "shell/bridge/bridge_router.hpp"
#include "shell/bridge/bridge_script.hpp"
#include "shell/plugins/plugin_command.hpp"
#include "shell/plugins/process_plugin.hpp"
#include "text/unicode.hpp"

namespace {

using namespace orvex::client;
using namespace orvex::client::shell;
using orvex::protocol::Json;

void require(bool promise) {
  if (!promise) std::abort();
}

// The page reads every reply as one JSON object.
void require_envelope(const std::string& envelope) {
  auto value = orvex::protocol::read_json(envelope, kMaxBridgeDepth + 2);
  require(value && value->is_object() && value->contains("ok"));
}

void require_answer(const UiAnswer& answer) {
  require_envelope(answer ? reply_envelope_ok(*answer) : reply_envelope_error(answer.error()));
}

class QuietControl : public ProcessControl {
 public:
  void exit(int) override {}
  std::expected<void, std::string> restart() override { return std::unexpected("restart refused"); }
};

void check_core_command(const CommandSpec& spec, const Json& args) {
  auto taken = take_args(spec.name, spec.args, args);
  if (!taken) {
    require(orvex::text::is_valid_utf8(taken.error()));
    require_answer(reject(taken.error()));
    return;
  }
  for (std::size_t i = 0; i < spec.args.size(); ++i) {
    const Json& value = taken->value(i);
    switch (spec.args[i].kind) {
      case ArgKind::Text: require(value.is_string()); (void)taken->text(i); break;
      case ArgKind::OptionalText: require(value.is_null() || value.is_string()); (void)taken->optional_text(i); break;
      case ArgKind::AnyValue: require(args.contains(spec.args[i].key)); break;
    }
  }
}

void check_plugin_command(std::string_view name, const Json& args) {
  static QuietControl control;
  static ProcessPlugin process(control, {});
  (void)channel_arg(args, "onEvent");
  if (name == "plugin:process|exit") {
    // A usable code is answered later on the plugin's thread, a refused one
    // at once.
    auto answered_now = std::make_shared<std::atomic<bool>>(false);
    (void)process.handle("exit", args, [answered_now, caller = std::this_thread::get_id()](UiAnswer answer) {
      if (std::this_thread::get_id() == caller) answered_now->store(true);
      require_answer(answer);
    });
    // Absent, null or an integer within the range of an int is used.
    const auto code = args.find("code");
    bool usable = code == args.end() || code->is_null();
    if (code != args.end() && code->is_number_unsigned()) {
      usable = code->get<std::uint64_t>() <= 2147483647u;
    } else if (code != args.end() && code->is_number_integer()) {
      usable = code->get<std::int64_t>() >= -2147483648LL && code->get<std::int64_t>() <= 2147483647LL;
    }
    require(answered_now->load() != usable);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (uri_on_origin(text, "orvex://app")) {
    require(text.starts_with("orvex://app") && (text.size() == 11 || text[11] == '/'));
  }
  auto request = read_bridge_request(text);
  if (!request) {
    require_answer(reject(request.error()));
    return 0;
  }
  require(request->args.is_object());
  require(same_key(request->key, request->key));
  require(!same_key(request->key, request->key + "x"));
  require_answer(UiAnswer(dump_json(request->args)));
  require_answer(reject(command_not_found_text(request->cmd)));

  if (const CommandSpec* spec = find_command(request->cmd)) {
    require(spec->name == request->cmd);
    check_core_command(*spec, request->args);
  } else if (request->cmd.starts_with("plugin:")) {
    check_plugin_command(request->cmd, request->args);
  }
  return 0;
}
