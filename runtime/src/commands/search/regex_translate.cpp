/*
 * Translates a search pattern into RE2 pattern text while checking its syntax. The pattern is
 * decoded to code points and read once, left to right, by Translator, which writes every piece to
 * three outputs at once: a direct pattern, a marked pattern whose consuming pieces also take
 * kMarkClass on each side, and a prefilter pattern with weaker anchors and no word-boundary tests.
 * Along the way it tracks the longest run of literal bytes every match must contain, a stack of
 * open groups with their saved flags, and the output offsets of the last atom so a repetition can
 * wrap it. Errors are thrown as SyntaxError, and translate_regex returns them as the unexpected
 * value.
 */
#include "commands/search/regex_translate.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "commands/search/regex_classes.hpp"
#include "commands/search/unicode_word.hpp"

namespace orvex::runtime {

namespace {

// Ends the translation; caught in translate_regex, never leaves this file.
struct SyntaxError {
  std::string text;
};

// Only i, m, s and U are forwarded to RE2 through re2_flags; x is applied here by skipping input.
struct Flags {
  bool i = false;  // case-insensitive
  bool m = false;  // multi-line anchors
  bool s = false;  // "." matches "\n"
  bool U = false;  // greed swapped
  bool x = false;  // verbose: white space and "#" comments ignored
};

// Indexes into out_ and into each Offsets array, one entry per output pattern.
enum Output : std::size_t { kDirect, kMarked, kPrefilter };
using Offsets = std::array<std::size_t, 3>;

// The last piece that a repetition operator may apply to.
struct Atom {
  // The output sizes before the atom was written, that is, where it begins in each of the three
  // patterns.
  Offsets start{};
  bool repetition = false;  // already repeated: a second operator needs a group
};

struct Frame {
  Flags saved;
  // Sizes before the group's opening text, so close_group can make the whole group the repeatable
  // atom.
  Offsets start{};
};

enum class Assertion { LineStart, LineEnd, TextStart, TextEnd, WordBoundary, NotWordBoundary };

struct ClassItem {
  std::optional<char32_t> single;  // a character, which may start a range
  icu::UnicodeSet set;             // otherwise a class
};

std::u32string decode(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::u32string chars;
  std::int32_t i = 0;
  while (i < length) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    // Malformed UTF-8 becomes U+FFFD instead of failing, so such bytes are matched as that
    // replacement character.
    chars.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
  }
  return chars;
}

std::string encode(char32_t c) {
  char buffer[4];
  std::int32_t length = 0;
  // Unchecked append of up to four bytes; callers pass decoded characters, or hex values already
  // checked to be scalar values.
  U8_APPEND_UNSAFE(reinterpret_cast<std::uint8_t*>(buffer), length, static_cast<UChar32>(c));
  return std::string(buffer, static_cast<std::size_t>(length));
}

bool is_space(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

bool is_ascii_alnum(char32_t c) {
  return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9');
}

int hex_value(char32_t c) {
  if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
  if (c >= U'a' && c <= U'f') return static_cast<int>(c - U'a' + 10);
  if (c >= U'A' && c <= U'F') return static_cast<int>(c - U'A' + 10);
  return -1;
}

// Writes only the flags that differ, in RE2's on-off form: going from i to m gives "m-i", turning
// off i alone gives "-i", and no change gives an empty string.
std::string re2_flags(const Flags& from, const Flags& to) {
  std::string on, off;
  const std::array<std::pair<char, bool Flags::*>, 4> letters = {
      {{'i', &Flags::i}, {'m', &Flags::m}, {'s', &Flags::s}, {'U', &Flags::U}}};
  for (const auto& [letter, field] : letters) {
    if (from.*field == to.*field) continue;
    (to.*field ? on : off) += letter;
  }
  if (on.empty() && off.empty()) return "";
  return off.empty() ? on : on + "-" + off;
}

class Translator {
 public:
  Translator(std::string_view pattern, bool case_insensitive) : chars_(decode(pattern)) {
    flags_.i = case_insensitive;
  }

  RegexTranslation run() {
    // Whole-pattern case-insensitivity goes at the front of all three outputs; later flag groups
    // are written relative to it.
    if (flags_.i) emit_all("(?i)");
    for (;;) {
      skip_ignored();
      if (at_end()) break;
      step(chars_[i_]);
    }
    // Frames left open at the end are an error reported at the pattern's length.
    if (!frames_.empty()) fail(chars_.size(), "unclosed group");
    // Flushes the final literal run so it can become best_.
    end_run();
    RegexTranslation result;
    result.direct = std::move(out_[kDirect]);
    // The marked pattern is returned only when \b or \B occurred; otherwise marked stays empty.
    if (word_boundary_) result.marked = std::move(out_[kMarked]);
    result.prefilter = std::move(out_[kPrefilter]);
    // A top-level | means no one run is required by every match, so no literal is returned.
    if (!top_alternation_) result.literal = std::move(best_);
    return result;
  }

 private:
  // ---- reading

  bool at_end() const { return i_ >= chars_.size(); }
  char32_t peek(std::size_t ahead) const {
    // Past the end this yields NUL, so a NUL in the pattern looks the same as the end to callers
    // that only peek.
    return i_ + ahead < chars_.size() ? chars_[i_ + ahead] : U'\0';
  }

  [[noreturn]] void fail(std::size_t position, std::string_view message) const {
    // The position is a code-point index, not a byte offset.
    throw SyntaxError{std::string(message) + " at position " + std::to_string(position)};
  }

  // Verbose mode: white space and comments up to the end of their line.
  void skip_ignored() {
    // Runs only in verbose mode; a '#' comment is skipped up to but not including its newline,
    // which the next pass skips as white space.
    while (flags_.x && !at_end()) {
      if (is_space(chars_[i_])) {
        ++i_;
      } else if (chars_[i_] == U'#') {
        while (!at_end() && chars_[i_] != U'\n') ++i_;
      } else {
        return;
      }
    }
  }

  // A '{' here always starts a counted repetition, so a literal '{' needs an escape.
  void step(char32_t c) {
    switch (c) {
      case U'(': open_group(); return;
      case U')': close_group(); return;
      case U'|': alternate(); return;
      case U'*': case U'+': case U'?': case U'{': repetition(); return;
      case U'[': class_atom(bracket()); return;
      // '.' ends any literal run because it stands for an unknown character.
      case U'.': ++i_; end_run(); consuming_atom("."); return;
      case U'^': ++i_; assertion(Assertion::LineStart); return;
      case U'$': ++i_; assertion(Assertion::LineEnd); return;
      case U'\\': escape(); return;
      default: ++i_; literal(c); return;
    }
  }

  // ---- writing

  Offsets sizes() const { return {out_[0].size(), out_[1].size(), out_[2].size()}; }

  void emit_all(std::string_view text) {
    for (std::string& out : out_) out += text;
  }

  // A piece that consumes one character: in the marked pattern it also
  // consumes the marks on both sides.
  void consuming_atom(const std::string& text) {
    // Sizes are taken before writing so that repetition can later insert a group in front of this
    // atom in each output.
    const Offsets start = sizes();
    out_[kDirect] += text;
    out_[kMarked] += "(?:";
    out_[kMarked] += kMarkClass;
    out_[kMarked] += text;
    out_[kMarked] += kMarkClass;
    out_[kMarked] += ")";
    out_[kPrefilter] += text;
    last_ = Atom{start, false};
    last_in_run_ = false;
  }

  void literal(char32_t c) {
    // Only literals outside every group and under case-sensitive matching count as exact required
    // bytes; any other literal ends the run.
    const bool required = frames_.empty() && !flags_.i;
    if (!required) end_run();
    consuming_atom(literal_text(c));
    if (!required) return;
    const std::string bytes = encode(c);
    run_ += bytes;
    // Remembered so that repetition can take this character back off the run.
    last_char_bytes_ = bytes.size();
    last_in_run_ = true;
  }

  void class_atom(const icu::UnicodeSet& set) {
    end_run();
    consuming_atom(class_text(set));
  }

  void assertion(Assertion kind) {
    static constexpr std::array<std::string_view, 6> kDirectText = {
        "(?:^)", "(?:$)", "(?:\\A)", "(?:\\z)", "(?:\\b)", "(?:\\B)"};
    static constexpr std::array<std::string_view, 6> kPrefilterText = {
        "(?m:^)", "(?:\\r?(?m:$))", "(?m:^)", "(?:\\r?(?m:$))", "(?:)", "(?:)"};
    const auto index = static_cast<std::size_t>(kind);
    // Seeing either boundary is what makes run return the marked pattern.
    if (kind == Assertion::WordBoundary || kind == Assertion::NotWordBoundary) word_boundary_ = true;
    const Offsets start = sizes();
    out_[kDirect] += kDirectText[index];
    out_[kMarked] += kDirectText[index];
    // The prefilter weakens each assertion: start anchors become a multi-line ^, end anchors a
    // multi-line $ allowing a preceding \r, and word boundaries nothing.
    out_[kPrefilter] += kPrefilterText[index];
    // Zero-width: a literal run goes on across it.
    last_ = Atom{start, false};
    last_in_run_ = false;
  }

  // ---- required literal

  void end_run() {
    // A longer run replaces best_; on a tie the earlier run is kept.
    if (run_.size() > best_.size()) best_ = run_;
    run_.clear();
    last_in_run_ = false;
  }

  // ---- groups and alternation

  void open_group() {
    // Every group, named or not, is written as a non-capturing (?:, so capture names are checked
    // and then dropped.
    const std::size_t open = i_++;
    end_run();
    Frame frame{flags_, sizes()};
    if (peek(0) == U'?') {
      ++i_;
      if (at_end()) fail(open, "unclosed group");
      const char32_t c = chars_[i_];
      // '(?=', '(?!', '(?<=' and '(?<!' are rejected here, before '(?<' is taken as a named group.
      if (c == U'=' || c == U'!' || (c == U'<' && (peek(1) == U'=' || peek(1) == U'!'))) {
        fail(open, "look-around, including look-ahead and look-behind, is not supported");
      }
      if (c == U'P' && peek(1) == U'<') {
        i_ += 2;
        capture_name(open);
      } else if (c == U'<') {
        ++i_;
        capture_name(open);
      } else {
        // flag_group pushes its own frame when it opens a group, so this path must skip the push
        // below.
        flag_group(open, frame);
        return;
      }
    }
    frames_.push_back(frame);
    emit_all("(?:");
    // A repetition right after '(' has nothing to apply to and fails.
    last_.reset();
  }

  void capture_name(std::size_t open) {
    const std::size_t start = i_;
    while (!at_end() && chars_[i_] != U'>') {
      const char32_t c = chars_[i_];
      const bool ok = is_ascii_alnum(c) || c == U'_' || c == U'.' || c == U'[' || c == U']';
      // A name may use ASCII letters, digits, '_', '.', '[' and ']' but may not start with a
      // digit: (?P<1a> fails at the '1'.
      if (!ok || (i_ == start && c >= U'0' && c <= U'9')) fail(i_, "invalid capture group character");
      ++i_;
    }
    if (at_end()) fail(open, "unclosed capture group name");
    if (i_ == start) fail(i_, "empty capture group name");
    ++i_;  // '>'
  }

  // Flags after "(?": either "(?flags)" for the rest of the enclosing group,
  // or "(?flags:" opening a group of its own; `frame` holds the outer flags.
  void flag_group(std::size_t open, const Frame& frame) {
    // Flags change on a copy so the change can be written relative to the current ones: (?i-s:
    // yields next with i on and s off.
    Flags next = flags_;
    std::u32string seen;
    bool negated = false;
    bool flag_after_negation = false;
    for (;;) {
      if (at_end()) fail(open, "unclosed group");
      const char32_t c = chars_[i_];
      if (c == U')' || c == U':') break;
      if (c == U'-') {
        if (negated) fail(i_, "repeated negation in flags");
        negated = true;
      } else {
        if (seen.find(c) != std::u32string::npos) fail(i_, "duplicate flag");
        if (!set_flag(next, c, !negated)) fail(i_, "unrecognized flag");
        seen.push_back(c);
        // Tracks whether the last flag read came after '-', so (?i-) fails as a dangling negation
        // while (?i-s) passes.
        flag_after_negation = negated;
      }
      ++i_;
    }
    const char32_t end = chars_[i_++];
    if (negated && !flag_after_negation) fail(i_ - 1, "dangling flag negation");
    // '(?:' arrives with no flags and is a plain group; only '(?)' is rejected.
    if (end == U')' && seen.empty()) fail(i_ - 1, "empty flag group");
    const std::string change = re2_flags(flags_, next);
    if (end == U')') {
      // The new flags last until the enclosing group closes, when close_group restores that
      // group's saved flags.
      if (!change.empty()) emit_all("(?" + change + ")");
      flags_ = next;
      last_.reset();
      return;
    }
    frames_.push_back(frame);
    // The frame holds the outer flags from before next took effect, so the matching ')' restores
    // them.
    emit_all(change.empty() ? "(?:" : "(?" + change + ":");
    flags_ = next;
    last_.reset();
  }

  bool set_flag(Flags& flags, char32_t c, bool on) const {
    switch (c) {
      case U'i': flags.i = on; return true;
      case U'm': flags.m = on; return true;
      case U's': flags.s = on; return true;
      case U'U': flags.U = on; return true;
      case U'x': flags.x = on; return true;
      case U'u':
        // Unicode mode is always on, so 'u' alone is accepted and changes nothing.
        if (!on) fail(i_, "turning off Unicode mode (?-u) is not supported");
        return true;
      default: return false;
    }
  }

  void close_group() {
    const std::size_t at = i_++;
    if (frames_.empty()) fail(at, "unopened group");
    const Frame frame = frames_.back();
    frames_.pop_back();
    // Restoring the saved flags also undoes any (?flags) set inside the group.
    flags_ = frame.saved;
    emit_all(")");
    end_run();
    // The whole group, from its opening text, becomes the atom that a following repetition applies
    // to.
    last_ = Atom{frame.start, false};
  }

  void alternate() {
    ++i_;
    // Inside a group | only ends the run; at top level it also discards the literal in run.
    if (frames_.empty()) top_alternation_ = true;
    end_run();
    emit_all("|");
    last_.reset();
  }

  // ---- repetition

  void repetition() {
    const std::size_t at = i_;
    const char32_t c = chars_[i_++];
    std::string op;
    std::uint32_t min = 0;
    if (c == U'{') {
      op = counted(at, min);
    } else {
      op = std::string(1, static_cast<char>(c));
      // min drives the literal-run adjustment below: '+' needs at least one, '*' and '?' none.
      min = c == U'+' ? 1 : 0;
    }
    if (peek(0) == U'?') {
      ++i_;
      op += '?';
    }
    if (!last_) fail(at, "repetition operator missing expression");
    // A second operator wraps the already-repeated atom at its recorded offsets in each output:
    // 'a**' becomes '(?:a*)*'. The start offsets stay valid, so a third operator wraps again.
    if (last_->repetition) {
      for (std::size_t k = 0; k < out_.size(); ++k) {
        out_[k].insert(last_->start[k], "(?:");
        out_[k] += ")";
      }
    }
    emit_all(op);
    last_->repetition = true;
    // Example: 'abc*d' drops c and keeps the run 'ab', while 'abc+d' keeps 'abc' because one c is
    // required; in both 'd' starts a new run.
    if (last_in_run_) {
      // The repeated character may be absent, or repeated: either way the
      // run cannot go on past it.
      if (min == 0) run_.resize(run_.size() - last_char_bytes_);
      end_run();
    }
  }

  std::uint32_t decimal(std::size_t open) {
    skip_ignored();
    // In verbose mode white space around the number is allowed; the 64-bit accumulator catches
    // counts above 32 bits before they wrap.
    const std::size_t start = i_;
    std::uint64_t value = 0;
    while (!at_end() && chars_[i_] >= U'0' && chars_[i_] <= U'9') {
      value = value * 10 + (chars_[i_] - U'0');
      if (value > 0xFFFFFFFFULL) fail(start, "repetition count is too large");
      ++i_;
    }
    if (i_ == start) fail(open, "repetition quantifier expects a valid decimal");
    skip_ignored();
    return static_cast<std::uint32_t>(value);
  }

  std::string counted(std::size_t open, std::uint32_t& min) {
    min = decimal(open);
    // The text is rebuilt from the parsed numbers, so verbose spacing never reaches RE2: '{ 2 , 5
    // }' becomes '{2,5}'.
    std::string op = "{" + std::to_string(min);
    if (peek(0) == U',') {
      ++i_;
      op += ",";
      skip_ignored();
      // '{n,}' leaves the maximum open.
      if (peek(0) != U'}') {
        const std::uint32_t max = decimal(open);
        if (max < min) fail(open, "invalid repetition count range");
        op += std::to_string(max);
      }
    }
    if (peek(0) != U'}') fail(open, "unclosed counted repetition");
    ++i_;
    return op + "}";
  }

  // ---- escapes

  void escape() {
    const std::size_t at = i_++;
    if (at_end()) fail(at, "incomplete escape sequence");
    const char32_t e = chars_[i_++];
    switch (e) {
      case U'd': case U'D': case U's': case U'S': case U'w': case U'W':
        // Class escapes go through class_atom, so they end the literal run.
        class_atom(perl_set(e));
        return;
      case U'p': case U'P': class_atom(property_set(at, e == U'P')); return;
      case U'b': assertion(Assertion::WordBoundary); return;
      case U'B': assertion(Assertion::NotWordBoundary); return;
      case U'A': assertion(Assertion::TextStart); return;
      case U'z': assertion(Assertion::TextEnd); return;
      // Everything else stands for one character and is treated like a plain literal.
      default: literal(escaped_char(at, e)); return;
    }
  }

  icu::UnicodeSet perl_set(char32_t letter) const {
    const bool negated = letter == U'D' || letter == U'S' || letter == U'W';
    // Only the lower-case letter selects the class; negation is left to finish_class so case
    // folding is applied to the positive set before it is complemented.
    icu::UnicodeSet set = perl_class(negated ? letter - U'A' + U'a' : letter);
    finish_class(set, flags_.i, negated);
    return set;
  }

  // After \p or \P: one letter, or a name (and value) in braces.
  icu::UnicodeSet property_set(std::size_t at, bool negated) {
    if (at_end()) fail(at, "incomplete escape sequence");
    std::u32string body;
    if (chars_[i_] == U'{') {
      // The body ends at the first '}'; there is no escaping inside the braces.
      const std::size_t close = chars_.find(U'}', i_);
      if (close == std::u32string::npos) fail(at, "unclosed Unicode class");
      body = chars_.substr(i_ + 1, close - i_ - 1);
      i_ = close + 1;
    } else {
      // Without braces exactly one character is the name, as in \pL.
      body = chars_.substr(i_++, 1);
    }
    std::string name, value;
    std::size_t split = body.find_first_of(U"=:");
    // '!=' negates: \p{sc!=Greek} loses its '!', flips negated and becomes name 'sc' with value
    // 'Greek'; with \P the two negations cancel.
    if (split != std::u32string::npos && split > 0 && body[split - 1] == U'!' && body[split] == U'=') {
      negated = !negated;
      body.erase(split - 1, 1);
      --split;
    }
    // With no split every character goes to name; otherwise value still begins with the '=' or
    // ':', which is removed next.
    for (std::size_t k = 0; k < body.size(); ++k) (k < split ? name : value) += encode(body[k]);
    if (split != std::u32string::npos) {
      value.erase(0, encode(body[split]).size());
      if (value.empty()) fail(at, "missing Unicode property value");
    }
    auto set = property_class(name, value);
    if (!set) fail(at, set.error());
    finish_class(*set, flags_.i, negated);
    return *set;
  }

  char32_t hex_escape(std::size_t at, std::size_t digits) {
    std::uint32_t value = 0;
    std::size_t count = 0;
    if (peek(0) == U'{') {
      ++i_;
      while (!at_end() && chars_[i_] != U'}') {
        const int digit = hex_value(chars_[i_]);
        // The braced form takes up to eight hex digits; a ninth fails before value could overflow.
        if (digit < 0 || ++count > 8) fail(i_, "invalid hexadecimal digit");
        value = value * 16 + static_cast<std::uint32_t>(digit);
        ++i_;
      }
      if (at_end()) fail(at, "unclosed hexadecimal literal");
      if (count == 0) fail(at, "empty hexadecimal literal");
      ++i_;
    } else {
      for (; count < digits; ++count, ++i_) {
        const int digit = at_end() ? -1 : hex_value(chars_[i_]);
        if (digit < 0) fail(at, "invalid hexadecimal literal");
        value = value * 16 + static_cast<std::uint32_t>(digit);
      }
    }
    // Values above U+10FFFF and surrogates are rejected, so every returned value can be encoded as
    // UTF-8.
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
      fail(at, "hexadecimal literal is not a Unicode scalar value");
    }
    return static_cast<char32_t>(value);
  }

  // The character of an escape that stands for one character.
  char32_t escaped_char(std::size_t at, char32_t e) {
    switch (e) {
      case U'a': return U'\a';
      case U'f': return U'\f';
      case U't': return U'\t';
      case U'n': return U'\n';
      case U'r': return U'\r';
      case U'v': return U'\v';
      case U'x': return hex_escape(at, 2);
      case U'u': return hex_escape(at, 4);
      case U'U': return hex_escape(at, 8);
      default: break;
    }
    // Digits are rejected as backreferences, so \0 does not stand for NUL either.
    if (e >= U'0' && e <= U'9') fail(at, "backreferences are not supported");
    if (e < 0x80 && !is_ascii_alnum(e)) return e;  // escaped punctuation or space
    fail(at, "unrecognized escape sequence");
  }

  // ---- bracketed classes

  void skip_class_ignored() { skip_ignored(); }

  icu::UnicodeSet bracket() {
    const std::size_t open = i_++;
    skip_class_ignored();
    bool negated = false;
    // '^' is negation only right after '[' and any ignored white space.
    if (peek(0) == U'^') {
      negated = true;
      ++i_;
    }
    icu::UnicodeSet set = class_operations(open);
    // class_operations returns only with ']' next, so this consumes it.
    ++i_;  // ']'
    // Folding, negation and surrogate removal apply once per bracket; a nested bracket has already
    // been finished on its own.
    finish_class(set, flags_.i, negated);
    return set;
  }

  bool at_class_operator() const {
    const char32_t c = peek(0);
    // Only a doubled '&', '-' or '~' is an operator; a single '-' is left for ranges.
    return (c == U'&' || c == U'-' || c == U'~') && peek(1) == c;
  }

  // Unions joined by &&, -- and ~~, left to right.
  icu::UnicodeSet class_operations(std::size_t open) {
    // Operators apply left to right without precedence: [a-z--aeiou&&a-m] removes the vowels from
    // a-z, then intersects with a-m.
    icu::UnicodeSet left = class_union(open, true);
    for (;;) {
      if (peek(0) == U']') return left;
      const char32_t op = chars_[i_];
      // Skips both operator characters; a right side cannot start with a literal ']'.
      i_ += 2;
      icu::UnicodeSet right = class_union(open, false);
      if (op == U'&') {
        left.retainAll(right);
      } else if (op == U'-') {
        left.removeAll(right);
      } else {
        icu::UnicodeSet both = left;
        both.retainAll(right);
        left.addAll(right);
        left.removeAll(both);
      }
    }
  }

  // Items up to "]" or an operator; a "]" first of all is a listed character.
  icu::UnicodeSet class_union(std::size_t open, bool first) {
    icu::UnicodeSet set;
    for (;; first = false) {
      skip_class_ignored();
      if (at_end()) fail(open, "unclosed character class");
      // ']' ends the union unless it is the first item, so '[]a]' and '[^]a]' list ']' as a
      // character.
      if ((peek(0) == U']' && !first) || at_class_operator()) return set;
      class_range(open, set);
    }
  }

  char32_t next_significant(std::size_t from) const {
    for (std::size_t k = from; k < chars_.size(); ++k) {
      // Only white space is skipped here, not '#' comments, when deciding what follows a '-'.
      if (!(flags_.x && is_space(chars_[k]))) return chars_[k];
    }
    return U'\0';
  }

  void class_range(std::size_t open, icu::UnicodeSet& set) {
    if (peek(0) == U'[') {
      // '[' opens either a POSIX name such as [:alpha:] or a nested bracket, which is added whole.
      if (auto ascii = ascii_class_here()) {
        set.addAll(*ascii);
      } else {
        set.addAll(bracket());
      }
      return;
    }
    ClassItem first = class_item(open);
    skip_class_ignored();
    if (at_end()) fail(open, "unclosed character class");
    const char32_t after_dash = next_significant(i_ + 1);
    // '-' makes a range only if something other than ']' or another '-' follows: '[a-]' lists 'a'
    // and '-', and 'a--' is left for the operator check.
    if (peek(0) != U'-' || after_dash == U']' || after_dash == U'-') {
      if (first.single) set.add(static_cast<UChar32>(*first.single));
      else set.addAll(first.set);
      return;
    }
    const std::size_t dash = i_++;
    skip_class_ignored();
    if (at_end()) fail(open, "unclosed character class");
    ClassItem last = class_item(open);
    // Both ends must be single characters in order: '[z-a]' and '[\d-z]' fail.
    if (!first.single || !last.single || *first.single > *last.single) {
      fail(dash, "invalid character class range");
    }
    set.add(static_cast<UChar32>(*first.single), static_cast<UChar32>(*last.single));
  }

  ClassItem class_item(std::size_t open) {
    const char32_t c = chars_[i_];
    if (c != U'\\') {
      ++i_;
      return ClassItem{c, {}};
    }
    const std::size_t at = i_++;
    if (at_end()) fail(open, "unclosed character class");
    const char32_t e = chars_[i_++];
    // Inside brackets \b, \B, \A and \z are not assertions; they reach escaped_char and fail as
    // unrecognized.
    switch (e) {
      case U'd': case U'D': case U's': case U'S': case U'w': case U'W':
        return ClassItem{std::nullopt, perl_set(e)};
      case U'p': case U'P': return ClassItem{std::nullopt, property_set(at, e == U'P')};
      default: return ClassItem{escaped_char(at, e), {}};
    }
  }

  // "[:name:]" or "[:^name:]" with a known name; nothing is consumed otherwise.
  std::optional<icu::UnicodeSet> ascii_class_here() {
    // Reads ahead with a local index, so on any mismatch i_ is unchanged and the caller parses a
    // nested bracket instead.
    if (peek(1) != U':') return std::nullopt;
    std::size_t k = i_ + 2;
    const bool negated = k < chars_.size() && chars_[k] == U'^';
    if (negated) ++k;
    std::string name;
    while (k < chars_.size() && chars_[k] >= U'a' && chars_[k] <= U'z') name += static_cast<char>(chars_[k++]);
    if (k + 1 >= chars_.size() || chars_[k] != U':' || chars_[k + 1] != U']') return std::nullopt;
    // The name holds only lower-case ASCII letters; ascii_class decides whether it is known.
    auto set = ascii_class(name);
    if (!set) return std::nullopt;
    i_ = k + 2;
    // The negated form complements over all code points; the enclosing bracket's finish_class then
    // removes surrogates.
    if (negated) set->complement(0, 0x10FFFF);
    return set;
  }

  std::u32string chars_;
  std::size_t i_ = 0;
  Flags flags_;
  std::vector<Frame> frames_;
  // The atom a repetition may follow; reset after '(', '|' and flag groups so an operator there
  // fails.
  std::optional<Atom> last_;
  // The three output patterns, indexed by Output.
  std::array<std::string, 3> out_;
  bool word_boundary_ = false;
  // run_ is the current literal run in UTF-8 bytes, best_ the longest finished one.
  std::string run_, best_;
  // True only right after a literal that extended run_.
  bool last_in_run_ = false;
  std::size_t last_char_bytes_ = 0;
  bool top_alternation_ = false;
};

}  // namespace

std::expected<RegexTranslation, std::string> translate_regex(std::string_view pattern,
                                                             bool case_insensitive) {
  try {
    // A fresh Translator per call; any SyntaxError it throws becomes the error text.
    return Translator(pattern, case_insensitive).run();
  } catch (const SyntaxError& error) {
    return std::unexpected(error.text);
  }
}

}  // namespace orvex::runtime
