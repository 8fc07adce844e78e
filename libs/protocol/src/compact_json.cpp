#include "protocol/compact_json.hpp"

#include <array>
#include <cstdint>
#include <cstring>

#include "text/unicode.hpp"

namespace orvex::protocol {

namespace {

// Bytes that a JSON string cannot hold as they are.
constexpr std::array<bool, 256> kNeedsEscape = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = true;
  table['"'] = true;
  table['\\'] = true;
  return table;
}();

// Small pieces are gathered so that the sink sees few calls.
class PieceBuffer {
 public:
  explicit PieceBuffer(const std::function<void(std::string_view)>& put) : put_(put) {}
  ~PieceBuffer() { flush(); }

  void add(std::string_view piece) {
    if (piece.size() >= kDirect) {
      flush();
      put_(piece);
      return;
    }
    buffer_.append(piece);
    if (buffer_.size() >= kFlushAt) flush();
  }
  void add(char c) { add(std::string_view(&c, 1)); }

 private:
  static constexpr std::size_t kDirect = 4096;
  static constexpr std::size_t kFlushAt = 16384;

  void flush() {
    if (buffer_.empty()) return;
    put_(buffer_);
    buffer_.clear();
  }

  const std::function<void(std::string_view)>& put_;
  std::string buffer_;
};

void write_escape(PieceBuffer& out, unsigned char c) {
  switch (c) {
    case '"': out.add("\\\""); return;
    case '\\': out.add("\\\\"); return;
    case '\b': out.add("\\b"); return;
    case '\t': out.add("\\t"); return;
    case '\n': out.add("\\n"); return;
    case '\f': out.add("\\f"); return;
    case '\r': out.add("\\r"); return;
    default: {
      static constexpr char kHex[] = "0123456789abcdef";
      const char code[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
      out.add(std::string_view(code, 6));
    }
  }
}

// True when every byte is ASCII that a JSON string holds as it is: the text
// is then valid UTF-8 and its own escaped form. Eight bytes at a time, as
// long texts (Base64 content) are nearly always so.
bool plain_ascii(std::string_view text) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  const auto has_zero_byte = [](std::uint64_t word) { return (word - kOnes) & ~word; };
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    // With every high bit clear, subtracting 0x20 from each byte borrows
    // nowhere and sets a high bit exactly for the control bytes.
    const std::uint64_t flagged = word | (word - kOnes * 0x20) | has_zero_byte(word ^ (kOnes * '"')) |
                                  has_zero_byte(word ^ (kOnes * '\\'));
    if ((flagged & kHigh) != 0) return false;
  }
  for (; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80 || kNeedsEscape[c]) return false;
  }
  return true;
}

bool write_string(PieceBuffer& out, std::string_view text) {
  if (plain_ascii(text)) {
    out.add('"');
    out.add(text);
    out.add('"');
    return true;
  }
  if (!text::is_valid_utf8(text)) return false;
  out.add('"');
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!kNeedsEscape[c]) continue;
    out.add(text.substr(run, i - run));
    write_escape(out, c);
    run = i + 1;
  }
  out.add(text.substr(run));
  out.add('"');
  return true;
}

bool write_value(PieceBuffer& out, const Json& value) {
  switch (value.type()) {
    case Json::value_t::string: return write_string(out, value.get_ref<const std::string&>());
    case Json::value_t::array: {
      out.add('[');
      bool first = true;
      for (const Json& item : value) {
        if (!first) out.add(',');
        first = false;
        if (!write_value(out, item)) return false;
      }
      out.add(']');
      return true;
    }
    case Json::value_t::object: {
      out.add('{');
      bool first = true;
      for (const auto& [key, item] : value.items()) {
        if (!first) out.add(',');
        first = false;
        if (!write_string(out, key)) return false;
        out.add(':');
        if (!write_value(out, item)) return false;
      }
      out.add('}');
      return true;
    }
    case Json::value_t::null: out.add("null"); return true;
    case Json::value_t::boolean: out.add(value.get<bool>() ? "true" : "false"); return true;
    default: out.add(value.dump()); return true;  // numbers: the library's own digits
  }
}

}  // namespace

bool write_compact_json(const Json& value, const std::function<void(std::string_view)>& put) {
  PieceBuffer out(put);
  return write_value(out, value);
}

bool append_compact_json(std::string& out, const Json& value) {
  return write_compact_json(value, [&out](std::string_view piece) { out.append(piece); });
}

}  // namespace orvex::protocol
