// The lines a runtime under test has written, kept so that responses and
// events can be looked up in any order, and the request lines sent to it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "runtime_process.hpp"

namespace orvex::test {

class ProtocolLog {
 public:
  using json = nlohmann::json;

  explicit ProtocolLog(RuntimeProcess& process) : process_(process) {}

  // A request with command id `id` and request id "r-" + id.
  void send(const std::string& id, const std::string& type, const json& params,
            std::optional<std::uint64_t> timeout_ms = std::nullopt) {
    json request = {{"v", "0.1"},              {"kind", "request"}, {"command_id", id},
                    {"request_id", "r-" + id}, {"type", type},      {"params", params}};
    if (timeout_ms) request["timeout_ms"] = *timeout_ms;
    process_.send(request.dump());
  }

  // The first line kept or read that satisfies `match`, reading up to `limit`.
  std::optional<json> await(const std::function<bool(const json&)>& match,
                            std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    for (const json& line : lines_)
      if (match(line)) return line;
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      auto text = process_.read_line(std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now()));
      if (!text) break;
      lines_.push_back(json::parse(*text));
      if (match(lines_.back())) return lines_.back();
    }
    return std::nullopt;
  }

  json response(const std::string& id) {
    auto found =
        await([&](const json& l) { return l["kind"] == "response" && l["command_id"] == id; });
    if (!found) {
      ADD_FAILURE() << "no response for " << id << "; stderr: " << process_.stderr_so_far();
      return json();
    }
    return *found;
  }

  json run(const std::string& id, const std::string& type, const json& params,
           std::optional<std::uint64_t> timeout_ms = std::nullopt) {
    send(id, type, params, timeout_ms);
    return response(id);
  }

  // The events of command `id` kept so far, in arrival order.
  std::vector<json> events_of(const std::string& id) const {
    std::vector<json> events;
    for (const json& line : lines_)
      if (line["kind"] == "event" && line["command_id"] == id) events.push_back(line);
    return events;
  }

  // Keeps lines read elsewhere (by RuntimeProcess::finish).
  void keep(const std::vector<std::string>& texts) {
    for (const std::string& text : texts) lines_.push_back(json::parse(text));
  }

 private:
  RuntimeProcess& process_;
  std::vector<json> lines_;
};

}  // namespace orvex::test
