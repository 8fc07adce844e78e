#include "policy/risk_classifier.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "policy/shell_constructs.hpp"

namespace orvex::runtime {

namespace {

// Shell kinds by their values: 0 PowerShell, 1 Pwsh, 2 Cmd, 3 Bash, 4 Zsh, 5 Sh.
std::optional<ShellFamily> family_of(ShellKind shell) {
  switch (static_cast<std::uint8_t>(shell)) {
    case 0: case 1: return ShellFamily::Windows;
    case 3: case 4: case 5: return ShellFamily::Posix;
    default: return std::nullopt;
  }
}

RiskAssessment unparsed() { return {{std::string(kReasonUnparsed)}, false, RiskLevel::DefaultAsk}; }

void add(RiskAssessment& assessment, const SegmentRisk& risk) {
  assessment.network = assessment.network || risk.network;
  if (risk.level < assessment.level) return;
  const bool known = std::find(assessment.reasons.begin(), assessment.reasons.end(), risk.reason) !=
                     assessment.reasons.end();
  if (risk.level > assessment.level || !known) assessment.reasons.emplace_back(risk.reason);
  assessment.level = risk.level;
}

}  // namespace

RiskAssessment classify_command(ShellKind shell, std::string_view text) {
  const std::optional<ShellFamily> family = family_of(shell);
  if (!family) return unparsed();
  RiskAssessment assessment;
  if (std::optional<std::string_view> reason = precheck_command_line(text)) {
    assessment.reasons.emplace_back(*reason);
    assessment.level = RiskLevel::DangerPattern;
  }
  // The commands of the line as written, then, when a piece is not plain
  // words, those hidden in its substitutions, groupings and background
  // stretches (never plain), found without regard to quotes.
  std::size_t commands = 0;
  const SegmentVisitor judge = [&](CommandSegment&& segment) {
    ++commands;
    add(assessment, classify_segment(segment));
  };
  if (!visit_segments(*family, text, true, judge)) {
    for (const std::string& hidden : nested_command_texts(text)) visit_segments(*family, hidden, false, judge);
    // A construct in a piece without a command (a comment) still counts.
    if (assessment.level == RiskLevel::Allowlist)
      add(assessment, {kReasonShellConstruct, RiskLevel::DefaultAsk, false});
  }
  if (commands == 0 && assessment.reasons.empty()) return unparsed();
  return assessment;
}

}  // namespace orvex::runtime
