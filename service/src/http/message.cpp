/*
 * Compares ASCII letters case-insensitively, with other bytes compared exactly. Header lookup uses
 * that comparison and returns the first match. The request path is the target cut at its first
 * '?'.
 */
#include "http/message.hpp"

namespace orvex::service {

namespace {

char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
  }
  return true;
}

std::optional<std::string_view> find_header(const HeaderList& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (equals_ignoring_ascii_case(key, name)) return std::string_view(value);
  }
  return std::nullopt;
}

std::string_view HttpRequest::path() const {
  std::string_view whole(target);
  // "/a?b=1" gives "/a". Without a '?' find returns npos and the whole target is kept.
  return whole.substr(0, whole.find('?'));
}

}  // namespace orvex::service
