#include "session/redact.hpp"

#include <algorithm>
#include <array>

namespace orvex::runtime {

namespace {

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), ascii_lower);
  return out;
}

// Whether `text` continues at `pos` with `word`, ASCII case ignored.
bool starts_with_nocase(std::string_view text, std::size_t pos, std::string_view word) {
  if (text.size() - pos < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (ascii_lower(text[pos + i]) != ascii_lower(word[i])) return false;
  }
  return true;
}

// Whether the character before `pos` lets a word start there: the start of the
// text, or a character outside the given "word" characters.
bool word_starts_at(std::string_view text, std::size_t pos, bool hyphen_joins) {
  if (pos == 0) return true;
  const char before = text[pos - 1];
  return !(is_ascii_alnum(before) || before == '_' || (hyphen_joins && before == '-'));
}

bool is_log_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool is_scheme_char(char c) { return is_ascii_alnum(c) || c == '+' || c == '-' || c == '.'; }

bool is_token68_char(char c) {
  return is_ascii_alnum(c) || c == '+' || c == '-' || c == '.' || c == '/' || c == '=' ||
         c == '_' || c == '~';
}

// The end of a URL's authority that starts at `pos`.
std::size_t authority_end(std::string_view text, std::size_t pos) {
  while (pos < text.size()) {
    const char c = text[pos];
    if (c == '/' || c == '?' || c == '#' || is_log_space(c)) break;
    ++pos;
  }
  return pos;
}

// Pass: "scheme://user:secret@host" -> "scheme://<redacted>@host". The user
// information ends at the last "@" of the authority, as URL parsers read it.
std::string redact_url_userinfo(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (pos > 0 && is_scheme_char(text[pos - 1]) && text.substr(pos, 3) == "://") {
      const std::size_t start = pos + 3;
      const std::string_view authority = text.substr(start, authority_end(text, start) - start);
      const std::size_t at = authority.rfind('@');
      out += "://";
      pos = start;
      if (at != std::string_view::npos && authority.substr(0, at).find(':') != std::string_view::npos) {
        out += kRedacted;
        pos = start + at;
      }
      continue;
    }
    out += text[pos++];
  }
  return out;
}

// Pass: "Bearer <token>" and "Basic <token>".
std::string redact_auth_schemes(std::string_view text) {
  static constexpr std::array<std::string_view, 2> kSchemes = {"bearer ", "basic "};
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto scheme = std::find_if(kSchemes.begin(), kSchemes.end(), [&](std::string_view s) {
      return starts_with_nocase(text, pos, s);
    });
    if (scheme != kSchemes.end() && word_starts_at(text, pos, false)) {
      out += kRedacted;
      pos += scheme->size();
      while (pos < text.size() && is_token68_char(text[pos])) ++pos;
      continue;
    }
    out += text[pos++];
  }
  return out;
}

constexpr std::array<std::string_view, 14> kKeyWords = {
    "password",      "passwd",        "secret",        "token",        "api_key",
    "api-key",       "apikey",        "access_token",  "access-token", "refresh_token",
    "refresh-token", "authorization", "client_secret", "client-secret",
};

// The end of "<key word> [ws] (:|=) [ws] <value>" starting at `pos`, or 0 when
// `word` does not start such a span there.
std::size_t key_value_end(std::string_view text, std::size_t pos, std::string_view word) {
  if (!starts_with_nocase(text, pos, word)) return 0;
  std::size_t i = pos + word.size();
  while (i < text.size() && is_log_space(text[i])) ++i;
  if (i == text.size() || (text[i] != ':' && text[i] != '=')) return 0;
  ++i;
  while (i < text.size() && is_log_space(text[i])) ++i;
  const std::size_t value_start = i;
  while (i < text.size() && !is_log_space(text[i])) ++i;
  return i > value_start ? i : 0;
}

// Pass: "password=...", "token: ..." and the other key words.
std::string redact_key_values(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (word_starts_at(text, pos, true)) {
      std::size_t end = 0;
      for (std::string_view word : kKeyWords) {
        end = key_value_end(text, pos, word);
        if (end != 0) break;
      }
      if (end != 0) {
        out += kRedacted;
        pos = end;
        continue;
      }
    }
    out += text[pos++];
  }
  return out;
}

bool is_scalar(const protocol::Json& value) {
  return value.is_null() || value.is_boolean() || value.is_number();
}

protocol::Json summarize_env(const protocol::Json& value) {
  if (!value.is_object()) return kRedacted;
  protocol::Json out = protocol::Json::object();
  for (const auto& [key, unused] : value.items()) out[key] = kRedacted;
  return out;
}

protocol::Json summarize_array(const protocol::Json& value) {
  protocol::Json out = protocol::Json::array();
  for (const protocol::Json& element : value) {
    if (is_scalar(element)) {
      out.push_back(element);
    } else if (element.is_string()) {
      out.push_back(redact_text(element.get_ref<const std::string&>()));
    } else {
      out.push_back(kRedacted);
    }
  }
  return out;
}

protocol::Json summarize_value(const std::string& key, const protocol::Json& value) {
  if (ascii_lowercase(key) == "env") return summarize_env(value);
  if (is_sensitive_key(key)) return kRedacted;
  if (is_scalar(value)) return value;
  if (value.is_string()) return redact_text(value.get_ref<const std::string&>());
  if (value.is_array()) return summarize_array(value);
  return kRedacted;
}

}  // namespace

std::vector<std::string> param_keys(const protocol::Json& params) {
  std::vector<std::string> keys;
  if (!params.is_object()) return keys;
  keys.reserve(params.size());
  for (const auto& [key, unused] : params.items()) keys.push_back(key);
  return keys;
}

protocol::Json param_summary(const protocol::Json& params) {
  protocol::Json out = protocol::Json::object();
  if (!params.is_object()) return out;
  for (const auto& [key, value] : params.items()) out[key] = summarize_value(key, value);
  return out;
}

bool is_sensitive_key(std::string_view name) {
  static constexpr std::array<std::string_view, 17> kNames = {
      "old",         "new",          "auth",          "edits",         "token",
      "passwd",      "secret",       "apikey",        "content",       "api_key",
      "password",    "credentials",  "private_key",   "access_token",  "refresh_token",
      "authorization", "client_secret",
  };
  const std::string lower = ascii_lowercase(name);
  const std::string_view view = lower;
  return std::find(kNames.begin(), kNames.end(), view) != kNames.end() ||
         view.find("password") != std::string_view::npos ||
         view.find("secret") != std::string_view::npos || view.ends_with("_token") ||
         view.ends_with("_key");
}

std::string redact_text(std::string_view text) {
  std::string out = redact_url_userinfo(text);
  out = redact_auth_schemes(out);
  out = redact_key_values(out);
  out = redact_token_prefixes(out, kProviderKeyPrefix, kProviderKeyMinBody);
  return redact_token_prefixes(out, kCodeHostTokenPrefix, kCodeHostTokenMinBody);
}

std::string redact_token_prefixes(std::string_view text, std::string_view prefix,
                                  std::size_t min_body) {
  if (prefix.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (starts_with_nocase(text, pos, prefix) && word_starts_at(text, pos, false)) {
      std::size_t end = pos + prefix.size();
      while (end < text.size() && is_ascii_alnum(text[end])) ++end;
      if (end - pos - prefix.size() >= min_body) {
        out += kRedacted;
        pos = end;
        continue;
      }
    }
    out += text[pos++];
  }
  return out;
}

}  // namespace orvex::runtime
