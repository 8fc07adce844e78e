/*
 * Validates the service's base URL and percent-encodes identifiers placed in its paths. The scheme
 * match ignores case; the authority ends at the first '/', '?' or '#', and a numeric port is
 * stripped from it. Plain http is allowed only to a loopback host: localhost in any case, [::1],
 * or a dotted 127.x.x.x address.
 */
#include "config/server_url.hpp"

#include <algorithm>
#include <optional>

namespace orvex::client {
namespace {

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char lower, char c) {
           // Only the text's character is folded, so the prefix must be given in lower case.
           return (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == lower;
         });
}

bool is_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Dotted decimal with four parts 0-255, no leading zeros, first part 127.
bool is_loopback_ipv4(std::string_view host) {
  int parts = 0;
  while (true) {
    auto dot = host.find('.');
    auto part = host.substr(0, dot);
    // Rejects an empty part (from "127..1"), a leading zero ("01") and more than three digits
    // before stoi runs, so stoi never sees a huge value.
    if (!is_digits(part) || part.size() > 3 || (part.size() > 1 && part[0] == '0')) return false;
    if (std::stoi(std::string(part)) > 255) return false;
    if (parts == 0 && part != "127") return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    host.remove_prefix(dot + 1);
  }
  return parts == 4;
}

bool is_loopback_host(std::string_view host) {
  // The length check turns the prefix match into a whole-host match that ignores case.
  if (host.size() == 9 && starts_with_nocase(host, "localhost")) return true;
  if (host == "[::1]") return true;
  return is_loopback_ipv4(host);
}

// The authority's host, without the port; none when the authority carries
// user information or a port that is not a number.
std::optional<std::string_view> host_of(std::string_view authority) {
  if (authority.find('@') != std::string_view::npos) return std::nullopt;
  auto colon = authority.rfind(':');
  // A colon followed by ']' lies inside an IPv6 literal: "[::1]" keeps its colons, while
  // "[::1]:8080" loses the port and becomes "[::1]".
  if (colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
    // "host:" has an empty port, which is_digits refuses.
    if (!is_digits(authority.substr(colon + 1))) return std::nullopt;
    authority = authority.substr(0, colon);
  }
  return authority;
}

bool has_space_or_control(std::string_view url) {
  return std::any_of(url.begin(), url.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7f;
  });
}

}  // namespace

std::expected<void, std::string> check_server_url(std::string_view url) {
  if (url.empty()) return {};
  const std::string refused(kServerUrlRefused);
  if (has_space_or_control(url)) return std::unexpected(refused);
  const bool https = starts_with_nocase(url, "https://");
  if (!https && !starts_with_nocase(url, "http://")) return std::unexpected(refused);
  // Eight and seven are the lengths of the two scheme prefixes.
  auto rest = url.substr(https ? 8 : 7);
  auto host = host_of(rest.substr(0, rest.find_first_of("/?#")));
  if (!host || host->empty()) return std::unexpected(refused);
  if (!https && !is_loopback_host(*host)) return std::unexpected(refused);
  return {};
}

std::string encode_path_segment(std::string_view id) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Without this, "." would pass through unchanged as unreserved characters.
  if (id == "." || id == "..") return id.size() == 1 ? "%2E" : "%2E%2E";
  std::string out;
  out.reserve(id.size());
  for (char c : id) {
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                            c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += c;
    } else {
      out += '%';
      // High nibble then low: a space (0x20) becomes "%20", and each byte of a multi-byte UTF-8
      // character is encoded on its own.
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

}  // namespace orvex::client
