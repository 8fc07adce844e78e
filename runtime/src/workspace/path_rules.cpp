/*
 * Checks request paths as text alone, without the file system. validate_relative_path runs
 * check_text on the whole string, then splits it on "/" and feeds each piece to apply_piece. That
 * step drops empty and "." pieces, lets ".." pop a kept name, and screens every other name with
 * check_component. path_flags marks protected names after full Unicode lower-casing, and
 * pack/unpack store those flags one byte each in a 32-bit word.
 */
#include "workspace/path_rules.hpp"

#include "messages/runtime_messages.hpp"
#include "text/full_lower_case.hpp"

#include <algorithm>
#include <array>
#include <optional>

namespace orvex::runtime {

namespace {

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }


// "C:" or "C:..." names a drive.
bool has_drive_prefix(std::string_view text) {
  return text.size() >= 2 && is_ascii_letter(text[0]) && text[1] == ':';
}

std::optional<protocol::RuntimeError> check_text(std::string_view text) {
  if (text.empty()) return protocol::invalid_request("empty_path", std::string(messages::kPathEmpty));
  if (text.find('\0') != std::string_view::npos) {
    return protocol::invalid_request("nul_byte", std::string(messages::kPathHasNul));
  }
  if (text.size() > kMaxPathBytes) {
    return protocol::invalid_request("path_too_long", messages::path_too_long(kMaxPathBytes));
  }
  // The absolute test runs before the backslash test, so "\a" and "C:x" are reported as
  // absolute_path, not as backslash or colon errors.
  if (text[0] == '/' || text[0] == '\\' || has_drive_prefix(text)) {
    return outside_workspace_error("absolute_path", std::string(messages::kAbsolutePath));
  }
  if (text.find('\\') != std::string_view::npos) {
    return protocol::invalid_request("backslash", std::string(messages::kPathBackslash));
  }
  return std::nullopt;
}

// CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9 (ASCII case-insensitive).
bool is_device_stem(std::string_view stem) {
  std::string upper(stem);
  std::transform(upper.begin(), upper.end(), upper.begin(), ascii_upper);
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return true;
  // Only COM1 to COM9 and LPT1 to LPT9 match: "COM0" and "COM10" pass.
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) &&
         upper[3] >= '1' && upper[3] <= '9';
}

std::optional<protocol::RuntimeError> check_component(const std::string& piece) {
  if (piece.find(':') != std::string::npos) {
    return protocol::invalid_request("invalid_component", messages::component_has_colon(piece));
  }
  // apply_piece skips empty pieces before calling this, so back() is defined. "..", handled there,
  // never reaches here, but "..." ends in a dot and is refused.
  if (piece.back() == '.' || piece.back() == ' ') {
    return protocol::invalid_request("invalid_component", messages::component_bad_end(piece));
  }
  // The stem is the text before the first dot, so "nul.txt" and "Con.tar.gz" are reserved, while
  // ".env" has an empty stem and passes.
  if (is_device_stem(std::string_view(piece).substr(0, piece.find('.')))) {
    return protocol::invalid_request("reserved_name", messages::reserved_device_name(piece));
  }
  return std::nullopt;
}

// Applies one piece of the text to the kept components.
std::optional<protocol::RuntimeError> apply_piece(std::string piece, std::vector<std::string>& kept) {
  if (piece.empty() || piece == ".") return std::nullopt;
  if (piece == "..") {
    // A ".." with nothing kept would climb above the root: "a/../.." fails here, while "a/../b"
    // yields [b].
    if (kept.empty()) {
      return outside_workspace_error("escapes_root", std::string(messages::kPathEscapesRoot));
    }
    kept.pop_back();
    return std::nullopt;
  }
  if (auto error = check_component(piece)) return error;
  kept.push_back(std::move(piece));
  return std::nullopt;
}

PathFlags last_name_flags(const std::string& name) {
  PathFlags flags;
  flags.env_file = name == ".env" || name.starts_with(".env.");
  flags.secret_file = (name.size() >= 4 && (name.ends_with(".pem") || name.ends_with(".key"))) ||
                      (name.size() >= 6 && name.starts_with("id_rsa"));
  return flags;
}

}  // namespace

protocol::RuntimeError outside_workspace_error(std::string_view reason, std::string message) {
  return protocol::RuntimeError{protocol::ErrorCode::PathOutsideWorkspace, std::move(message), false,
                      protocol::Json{{"reason", reason}}};
}

protocol::Result<std::vector<std::string>> validate_relative_path(std::string_view text) {
  if (auto error = check_text(text)) return fail(std::move(*error));
  std::vector<std::string> kept;
  std::size_t start = 0;
  while (start <= text.size()) {
    // find returns npos after the last slash, and min turns it into the text end; the <= bound
    // lets the piece after the last slash be handled. For "a/" the pieces are "a" and "", and the
    // empty one is skipped.
    const std::size_t slash = std::min(text.find('/', start), text.size());
    if (auto error = apply_piece(std::string(text.substr(start, slash - start)), kept)) {
      return fail(std::move(*error));
    }
    start = slash + 1;
  }
  return kept;
}

PathFlags& PathFlags::operator|=(const PathFlags& other) {
  git_dir = git_dir || other.git_dir;
  env_file = env_file || other.env_file;
  secret_file = secret_file || other.secret_file;
  runtime_dir = runtime_dir || other.runtime_dir;
  return *this;
}

PathFlags operator|(PathFlags left, const PathFlags& right) { return left |= right; }

std::uint32_t pack_path_flags(const PathFlags& flags) {
  // Example: git_dir and runtime_dir set give 0x01000001.
  return static_cast<std::uint32_t>(flags.git_dir) |
         static_cast<std::uint32_t>(flags.env_file) << 8 |
         static_cast<std::uint32_t>(flags.secret_file) << 16 |
         static_cast<std::uint32_t>(flags.runtime_dir) << 24;
}

PathFlags unpack_path_flags(std::uint32_t word) {
  // Any nonzero byte reads as true, so a word formed by OR-ing packed words unpacks to the union
  // of their flags.
  return PathFlags{(word & 0xFFu) != 0, (word >> 8 & 0xFFu) != 0, (word >> 16 & 0xFFu) != 0,
                   (word >> 24 & 0xFFu) != 0};
}

PathFlags path_flags(const std::vector<std::string>& components) {
  PathFlags flags;
  std::string lower;
  for (const std::string& component : components) {
    lower = text::full_lower_case(component);
    flags.git_dir = flags.git_dir || lower == ".git";
    flags.runtime_dir = flags.runtime_dir || lower == ".orvex";
    flags.secret_file = flags.secret_file || lower == ".ssh";
  }
  // `lower` now holds the last component, if any.
  if (!components.empty()) flags |= last_name_flags(lower);
  return flags;
}

}  // namespace orvex::runtime
