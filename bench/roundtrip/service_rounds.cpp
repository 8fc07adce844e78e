#include "service_rounds.hpp"

#include <cstdio>
#include <cstdlib>

namespace orvex::bench {

Stats service_command_rounds(service::TestService& service, const FrameSender& send, const protocol::Json& req,
                             const std::string& prefix, int rounds, std::string& sample) {
  return measure(rounds, [&](int i) {
    auto id = prefix + std::to_string(i);
    if (!send(service::OutgoingFrame::json({{"type", "command"}, {"run_id", "r"}, {"command_id", id}, {"request", req}}))) {
      std::fprintf(stderr, "no connected client to send %s to\n", id.c_str());
      std::abort();
    }
    // The command's one result frame: its exact id, never a progress frame
    // or another frame whose text merely contains the id's letters.
    const std::string key = "\"command_id\":\"" + id + "\"";
    auto frame = service.await_frame(
        [&](const service::ReceivedFrame& f) {
          return f.text.find(key) != std::string::npos && f.text.find("\"command_result\"") != std::string::npos;
        },
        std::chrono::seconds(60));
    if (!frame) {
      std::fprintf(stderr, "no result for %s\n", id.c_str());
      std::abort();
    }
    if (sample.empty()) sample = frame->text;
  });
}

}  // namespace orvex::bench
