// libFuzzer target for the command risk classifier: the first byte picks the
// shell kind (out-of-range values included), the rest is the command line.
// Beyond memory errors it checks the shape of every assessment and that no
// line with shell constructs is ever allow-listed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "policy/risk_classifier.hpp"

using namespace orvex::runtime;

namespace {

RiskLevel level_of_reason(std::string_view reason) {
  if (reason == kReasonAllowlist) return RiskLevel::Allowlist;
  if (reason == kReasonDangerPattern) return RiskLevel::DangerPattern;
  if (reason == kReasonDenyPattern) return RiskLevel::DenyPattern;
  if (reason == kReasonDefaultAsk || reason == kReasonUnparsed || reason == kReasonShellConstruct ||
      reason == kReasonGitUnsafeOption)
    return RiskLevel::DefaultAsk;
  std::abort();  // a reason outside the known set
}

void check(bool holds) {
  if (!holds) std::abort();
}

void check_shape(const RiskAssessment& assessment) {
  check(!assessment.reasons.empty());
  for (std::size_t i = 0; i < assessment.reasons.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) check(assessment.reasons[i] != assessment.reasons[j]);
    if (i > 0) check(level_of_reason(assessment.reasons[i - 1]) <= level_of_reason(assessment.reasons[i]));
  }
  check(level_of_reason(assessment.reasons.back()) == assessment.level);
  if (assessment.reasons.back() == kReasonUnparsed) check(assessment.reasons.size() == 1 && !assessment.network);
}

// An allow-listed line, its quotes read as a quote-only splitter reads them
// (either quote opens, the same one closes; after "$" by the POSIX rules a
// backslash inside single quotes is special), holds outside quotes no
// substitution, redirection, grouping, lone "&" and, by the POSIX rules, no
// backslash; inside double quotes no "$(", "${", "`" and, by the POSIX
// rules, no backslash.
void check_plain(std::string_view text, bool posix) {
  char quote = '\0';
  bool ansi = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    if (quote == '\'') {
      check(!(ansi && c == '\\'));
      if (c == '\'') quote = '\0';
    } else if (quote == '"') {
      check(c != '`' && !(posix && c == '\\') && !(c == '$' && (next == '(' || next == '{')));
      if (c == '"') quote = '\0';
    } else if (c == '\'' || c == '"') {
      quote = c;
      ansi = posix && c == '\'' && i > 0 && text[i - 1] == '$';
    } else {
      check(std::string_view("`<>(){}").find(c) == std::string_view::npos);
      check(!posix || c != '\\');
      const bool paired = c != '&' || (i > 0 && text[i - 1] == '&') || next == '&';
      check(paired);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto shell = static_cast<ShellKind>(data[0] % 8);
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const RiskAssessment assessment = classify_command(shell, text);
  check_shape(assessment);
  if (assessment.level == RiskLevel::Allowlist) check_plain(text, data[0] % 8 >= 3);
  check(classify_command(shell, text) == assessment);
  return 0;
}
