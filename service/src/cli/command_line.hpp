// The command line of orvex-service:
//   orvex-service [--listen HOST:PORT] [--tls CA_OUT] [--scenarios DIR]
//                 [--state FILE] [--updates DIR] [--seed-user EMAIL:PASSWORD]...
// Without --listen it serves on 127.0.0.1 on a free port.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "service.hpp"

namespace orvex::service {

struct CommandLine {
  ServiceOptions options;
  std::optional<std::filesystem::path> ca_out;     // with --tls
  std::optional<std::filesystem::path> scenarios;  // for the scripted agent
};

std::expected<CommandLine, std::string> parse_command_line(const std::vector<std::string>& arguments);

inline constexpr const char* kUsage =
    "usage: orvex-service [--listen HOST:PORT] [--tls CA_OUT] [--scenarios DIR] [--state FILE] "
    "[--updates DIR] [--seed-user EMAIL:PASSWORD]...";

}  // namespace orvex::service
