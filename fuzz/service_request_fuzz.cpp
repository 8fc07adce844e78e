// libFuzzer target: the stand-in service's request handling without
// sockets: route matching, the bearer check, every endpoint's body reader
// and the state behind them, the reply faults, and the WebSocket auth frame.
// Input: a method line, a target line, header lines, an empty line, the body.
// A header value "Bearer @" stands for a valid token of a seeded user.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "api/service_api.hpp"
#include "protocol/json_reader.hpp"
#include "ws/auth_frame.hpp"

namespace {

using namespace orvex::service;

struct Harness {
  Harness() : state(settings()), api(state, faults, log, std::nullopt) {
    state.seed_user("fuzz@example.test", "pw");
    token = state.login("fuzz@example.test", "pw").value()["access_token"];
    faults.add("POST /v1/auth/login", Fault::duplicate_key("user_id"));
    faults.add("GET /v1/auth/me", Fault::missing_key("email"));
  }
  static StateSettings settings() {
    StateSettings settings;
    settings.password_cost = PasswordCost{2, 1, 1};
    settings.log = [](const std::string&) {};
    return settings;
  }
  ServiceState state;
  FaultPlan faults;
  RequestLog log;
  ServiceApi api;
  std::string token;
};

std::string_view take_line(std::string_view& text) {
  auto end = text.find('\n');
  std::string_view line = text.substr(0, end);
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Harness harness;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)parse_auth_frame(text);

  HttpRequest request;
  request.method = take_line(text);
  request.target = take_line(text);
  for (std::string_view line = take_line(text); !line.empty(); line = take_line(text)) {
    auto colon = line.find(':');
    std::string value(line.substr(colon == std::string_view::npos ? line.size() : colon + 1));
    if (value == "Bearer @") value = "Bearer " + harness.token;
    request.headers.emplace_back(line.substr(0, colon), std::move(value));
  }
  request.body = text;
  HttpReply reply = harness.api.handle(request);
  if (reply.status < 100 || reply.status > 599) std::abort();
  // Every reply the service writes itself is JSON.
  if (reply.delivery == Delivery::kNormal && !orvex::protocol::read_json(reply.body, 512)) std::abort();
  harness.log.clear();
  return 0;
}
