// Parameter readers of terminal.run, process.start and process.stop.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/json.hpp"
#include "protocol/runtime_error.hpp"

namespace orvex::runtime {

// Variable name to value, the entries of the request's `env`; which ones reach
// the child is decided when the child's environment is built.
using EnvParams = std::map<std::string, std::string>;

struct TerminalParams {
  std::string command;  // non-empty; blanks are kept
  std::optional<std::string> cwd;
  EnvParams env;
  bool stream = false;
  std::optional<std::uint64_t> max_output_bytes;  // at least 1; default and cap applied later

  bool operator==(const TerminalParams&) const = default;
};

struct StartParams {
  std::string command;
  std::optional<std::string> cwd;
  EnvParams env;

  bool operator==(const StartParams&) const = default;
};

inline constexpr std::uint64_t kDefaultGraceMs = 5000;

struct StopParams {
  std::string process_id;  // non-empty
  bool force = false;
  std::uint64_t grace_ms = kDefaultGraceMs;

  bool operator==(const StopParams&) const = default;
};

protocol::Result<TerminalParams> parse_terminal_params(const protocol::Json& params);
protocol::Result<StartParams> parse_start_params(const protocol::Json& params);
protocol::Result<StopParams> parse_stop_params(const protocol::Json& params);

}  // namespace orvex::runtime
