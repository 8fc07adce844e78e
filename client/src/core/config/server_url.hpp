// Rules for the service's base URL and for the paths built under it.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace orvex::client {

inline constexpr std::string_view kServerUrlRefused =
    "server URL must start with https:// (http:// only for 127.0.0.0/8, ::1 or localhost)";

// Passwords, tokens and the device credential go to this URL: only https://,
// or http:// to a loopback host, is accepted. The empty text (no server) is
// accepted too. Error: kServerUrlRefused.
std::expected<void, std::string> check_server_url(std::string_view url);

// `id` percent-encoded as exactly one path segment: only the unreserved
// characters stay, and "." and ".." are encoded so no resolver drops them.
std::string encode_path_segment(std::string_view id);

}  // namespace orvex::client
