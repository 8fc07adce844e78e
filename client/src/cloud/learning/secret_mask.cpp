#include "cloud/learning/secret_mask.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>

namespace orvex::client::cloud {
namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool is_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool is_name_char(char c) { return is_alnum(c) || c == '_' || c == '-' || c == '.'; }
bool is_space(char c) { return c == ' ' || c == '\t'; }

bool starts_with_nocase(std::string_view text, std::size_t at, std::string_view word) {
  if (text.size() - at < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (lower(text[at + i]) != lower(word[i])) return false;
  }
  return true;
}

bool word_starts(std::string_view text, std::size_t at) { return at == 0 || !is_name_char(text[at - 1]); }

// One pass: at each position `rule` may consume a span and append its
// replacement; otherwise the byte is copied.
template <typename Rule>
std::string rewrite(std::string_view text, Rule rule) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    if (const std::size_t next = rule(text, at, out); next > at) {
      at = next;
    } else {
      out += text[at++];
    }
  }
  return out;
}

// "-----BEGIN … PRIVATE KEY-----" through its END line (or the end of text).
std::size_t private_key_block(std::string_view text, std::size_t at, std::string& out) {
  if (!text.substr(at).starts_with("-----BEGIN ")) return at;
  const std::size_t header_end = text.find("-----", at + 11);
  if (header_end == std::string_view::npos) return at;
  const std::string_view label = text.substr(at + 11, header_end - at - 11);
  if (!label.ends_with("PRIVATE KEY") || label.find('\n') != std::string_view::npos) return at;
  const std::size_t body = header_end + 5;
  const std::size_t end = text.find("-----END ", body);
  out.append(text.substr(at, body - at)).append("\n").append(kMasked).append("\n");
  return end == std::string_view::npos ? text.size() : end;
}

// "scheme://user:password@host" keeps the scheme and the host.
std::size_t url_user_info(std::string_view text, std::size_t at, std::string& out) {
  if (!text.substr(at).starts_with("://") || at == 0 || !is_alnum(text[at - 1])) return at;
  const std::size_t start = at + 3;
  std::size_t end = start;
  while (end < text.size() && text.substr(end, 1).find_first_of("/?#\"' \t\r\n<>") == std::string_view::npos) ++end;
  const std::string_view authority = text.substr(start, end - start);
  const std::size_t at_sign = authority.rfind('@');
  if (at_sign == std::string_view::npos || authority.substr(0, at_sign).find(':') == std::string_view::npos) return at;
  out.append("://").append(kMasked);
  return start + at_sign;
}

bool is_token68(char c) { return is_alnum(c) || std::string_view("+-._~/=").find(c) != std::string_view::npos; }

// "Bearer <token>" and "Basic <token>".
std::size_t auth_scheme(std::string_view text, std::size_t at, std::string& out) {
  if (lower(text[at]) != 'b') return at;
  for (std::string_view scheme : {std::string_view("bearer "), std::string_view("basic ")}) {
    if (!word_starts(text, at) || !starts_with_nocase(text, at, scheme)) continue;
    std::size_t end = at + scheme.size();
    while (end < text.size() && is_token68(text[end])) ++end;
    if (end - (at + scheme.size()) < 8) return at;
    out.append(text.substr(at, scheme.size())).append(kMasked);
    return end;
  }
  return at;
}

struct TokenFormat {
  std::string_view prefix;
  std::size_t min_body;
};

constexpr std::array<TokenFormat, 14> kTokenFormats = {{
    {"sk-", 20}, {"ghp_", 20}, {"gho_", 20}, {"ghu_", 20}, {"ghs_", 20}, {"ghr_", 20}, {"github_pat_", 20},
    {"glpat-", 20}, {"xoxb-", 10}, {"xoxp-", 10}, {"xoxa-", 10}, {"AKIA", 16}, {"ASIA", 16}, {"AIza", 30},
}};

// Known vendor token formats: a prefix at a word start and a long body.
std::size_t vendor_token(std::string_view text, std::size_t at, std::string& out) {
  if (std::string_view("sgxA").find(text[at]) == std::string_view::npos || !word_starts(text, at)) return at;
  for (const auto& format : kTokenFormats) {
    if (!text.substr(at).starts_with(format.prefix)) continue;
    std::size_t end = at + format.prefix.size();
    while (end < text.size() && (is_alnum(text[end]) || text[end] == '_' || text[end] == '-')) ++end;
    if (end - at - format.prefix.size() < format.min_body) continue;
    out.append(kMasked);
    return end;
  }
  return at;
}

constexpr std::array<std::string_view, 12> kSecretWords = {"password", "passwd",     "secret",      "token",
                                                           "apikey",   "api_key",    "api-key",     "access_key",
                                                           "accesskey", "private_key", "credential", "auth_key"};

bool names_secret(std::string_view name) {
  std::string lowered(name);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(), lower);
  return std::any_of(kSecretWords.begin(), kSecretWords.end(),
                     [&](std::string_view word) { return lowered.find(word) != std::string::npos; });
}

// Whether only blanks, "export ", "set " or a list dash precede `at` on its
// line. Looks back only over those, so the cost stays linear on long lines.
bool setting_starts_line(std::string_view text, std::size_t at) {
  const auto skip_blanks = [&](std::size_t i) {
    while (i > 0 && is_space(text[i - 1])) --i;
    return i;
  };
  const auto line_start = [&](std::size_t i) { return i == 0 || text[i - 1] == '\n' || text[i - 1] == '\r'; };
  const std::size_t i = skip_blanks(at);
  if (line_start(i)) return true;
  if (i == at) return false;  // a lead word needs a blank after it
  for (std::string_view lead : {std::string_view("export"), std::string_view("set"), std::string_view("-")}) {
    if (i >= lead.size() && text.substr(i - lead.size(), lead.size()) == lead &&
        line_start(skip_blanks(i - lead.size()))) {
      return true;
    }
  }
  return false;
}

// The end of a quoted value that starts after `open` on the same line, or
// none. A scan that failed is remembered, so repeated openings on one long
// line cost one scan in all.
class QuotedValue {
 public:
  std::optional<std::size_t> close(std::string_view text, std::size_t open) {
    const char quote = text[open];
    const std::size_t from = open + 1;
    if (quote == failed_quote_ && from >= failed_from_ && from < failed_to_) return std::nullopt;
    std::size_t i = from;
    while (i < text.size() && text[i] != quote && text[i] != '\n') ++i;
    if (i < text.size() && text[i] == quote) return i;
    failed_quote_ = quote;
    failed_from_ = from;
    failed_to_ = i;
    return std::nullopt;
  }

 private:
  char failed_quote_ = 0;
  std::size_t failed_from_ = 0;
  std::size_t failed_to_ = 0;
};

// The value after a secret-named setting: a quoted value anywhere, a bare
// value only where the setting starts its line. Code such as
// `password = input()` is left alone.
std::size_t setting_value(std::string_view text, std::size_t at, std::string& out, QuotedValue& quoted) {
  const bool quoted_name = text[at] == '"' || text[at] == '\'';
  if (!quoted_name && !word_starts(text, at)) return at;
  std::size_t end = at + (quoted_name ? 1 : 0);
  while (end < text.size() && is_name_char(text[end])) ++end;
  const std::string_view name = text.substr(at + (quoted_name ? 1 : 0), end - at - (quoted_name ? 1 : 0));
  if (name.empty() || !names_secret(name)) return at;
  if (quoted_name) {
    if (end >= text.size() || text[end] != text[at]) return at;
    ++end;
  }
  std::size_t value = end;
  while (value < text.size() && is_space(text[value])) ++value;
  if (value >= text.size() || (text[value] != ':' && text[value] != '=')) return at;
  if (value + 1 < text.size() && text[value + 1] == '=') return at;  // a comparison
  ++value;
  while (value < text.size() && is_space(text[value])) ++value;
  if (value >= text.size()) return at;
  const char quote = text[value];
  if (quote == '"' || quote == '\'' || quote == '`') {
    const std::optional<std::size_t> close = quoted.close(text, value);
    if (!close || *close == value + 1) return at;
    out.append(text.substr(at, value + 1 - at)).append(kMasked);
    return *close;
  }
  if (!setting_starts_line(text, at)) return at;
  std::size_t bare = value;
  while (bare < text.size() && text[bare] != '\n' && text[bare] != '\r' && !is_space(text[bare])) ++bare;
  const std::string_view bare_value = text.substr(value, bare - value);
  if (bare_value.find_first_of("([{$") != std::string_view::npos) return at;
  out.append(text.substr(at, value - at)).append(kMasked);
  return bare;
}

}  // namespace

std::string mask_secrets(std::string_view text) {
  std::string masked = rewrite(text, private_key_block);
  masked = rewrite(masked, url_user_info);
  masked = rewrite(masked, auth_scheme);
  masked = rewrite(masked, vendor_token);
  QuotedValue quoted;
  return rewrite(masked, [&quoted](std::string_view text, std::size_t at, std::string& out) {
    return setting_value(text, at, out, quoted);
  });
}

}  // namespace orvex::client::cloud
