/*
 * Decides whether a command may run and, when the decision is ask, asks the user. decide combines
 * the category's policy decision, the risk level and the protected-path flags. check acts on that
 * decision, skips the prompt for workspace-granted categories, and otherwise maps the prompter's
 * answer to a grant or a PermissionDenied error. permission_manager_new loads the workspace policy
 * that supplies the settings and grants.
 */
#include "permission/permission_manager.hpp"

#include "kit/deadline.hpp"
#include "messages/runtime_messages.hpp"
#include "policy/policy_file.hpp"

namespace orvex::runtime {

namespace {

// Bits 8 and 16 are the low bits of the second and third bytes of path_flags, which the query's
// field comment names env_file and secret_file.
constexpr std::uint32_t kEnvFileFlag = 1U << 8;
constexpr std::uint32_t kSecretFileFlag = 1U << 16;

bool touches_protected_file(std::uint32_t path_flags) {
  return (path_flags & (kEnvFileFlag | kSecretFileFlag)) != 0;
}

std::string prompt_detail(const PermissionQuery& query) {
  // Builds the command type, a space, then the paths joined by ", "; with no paths the text ends
  // in the space.
  std::string detail = query.command_type + " ";
  for (std::size_t i = 0; i < query.paths.size(); ++i) {
    if (i > 0) detail += ", ";
    detail += query.paths[i];
  }
  return detail;
}

PromptRequest prompt_request(const PermissionQuery& query, const Decision& decision) {
  PromptRequest request;
  request.command_id = query.command_id;
  request.request_id = query.request_id;
  request.command_type = query.command_type;
  request.paths = query.paths;
  request.detail = prompt_detail(query);
  request.reason = decision.reason;
  // When the decision has no reason, the first risk reason explains the question.
  if (!request.reason && !query.risk_reasons.empty()) request.reason = query.risk_reasons.front();
  request.command_text = query.command_text;
  request.cwd = query.cwd;
  request.risk_class = std::string(risk_class_name(query.risk_level));
  request.category = query.category;
  return request;
}

protocol::Result<PermissionGranted> answer_outcome(const WaitResult<PromptAnswer>& waited,
                                         protocol::PermissionCategory category) {
  if (std::holds_alternative<Cancelled>(waited)) return fail(protocol::cancelled_error());
  // A question left unanswered until the ask timeout is denied as no_response instead of being
  // reported as a timeout.
  if (std::holds_alternative<TimedOut>(waited)) return fail(permission_denied(category, "no_response"));
  const PromptAnswer answer =
      std::holds_alternative<Closed>(waited) ? PromptAnswer::Closed : std::get<PromptAnswer>(waited);
  switch (answer) {
    case PromptAnswer::Allow: return PermissionGranted{true};
    case PromptAnswer::Deny: return fail(permission_denied(category, "user_denied"));
    case PromptAnswer::Busy: return fail(permission_denied(category, "prompt_busy"));
    case PromptAnswer::Closed: break;
  }
  // Closed, whether it was sent or came from a dropped sender, is denied as bridge_unavailable.
  return fail(permission_denied(category, "bridge_unavailable"));
}

}  // namespace

std::string_view risk_class_name(std::uint8_t risk_level) {
  switch (risk_level) {
    case 0: return "allow";
    case 1: return "ask";
    case 2: return "danger";
    default: return "deny";
  }
}

protocol::RuntimeError permission_denied(protocol::PermissionCategory category, std::string_view reason) {
  const std::string_view name = protocol::category_wire_name(category);
  return protocol::RuntimeError{protocol::ErrorCode::PermissionDenied, messages::permission_denied(name), false,
                      protocol::Json{{"required", name}, {"reason", reason}}};
}

Decision PermissionManager::decide(protocol::PermissionCategory category, std::uint32_t path_flags,
                                   std::uint8_t risk_level) const {
  // Level 3 and above is denied before the policy is consulted.
  if (risk_level >= 3) return {protocol::PolicyDecision::Deny, "policy"};
  const bool protected_file = touches_protected_file(path_flags);
  protocol::PolicyDecision decision = settings_.decision(category);
  // A protected path turns a policy Allow into Ask and leaves Ask and Deny unchanged.
  if (protected_file && decision == protocol::PolicyDecision::Allow) decision = protocol::PolicyDecision::Ask;
  const bool runs_commands =
      category == protocol::PermissionCategory::Exec || category == protocol::PermissionCategory::Process;
  // Risk-0 exec or process commands are allowed even over a protected path unless policy denies.
  // For example, exec with policy Ask and risk 0 yields Allow "allowlist".
  if (runs_commands && risk_level == 0 && decision != protocol::PolicyDecision::Deny)
    return {protocol::PolicyDecision::Allow, "allowlist"};
  std::optional<std::string> reason;
  if (protected_file) reason = "protected_path";
  // Risk 2 forces Ask even over a policy Allow. For example, a write with policy Allow, an
  // env-file path and risk 2 yields Ask "protected_path", because the path reason wins over
  // danger_pattern.
  if (risk_level == 2 && decision != protocol::PolicyDecision::Deny)
    return {protocol::PolicyDecision::Ask, reason ? reason : "danger_pattern"};
  return {decision, reason};
}

protocol::Result<PermissionGranted> PermissionManager::check(const PermissionQuery& query,
                                                   const CancelToken& cancel) const {
  const Decision decision = decide(query.category, query.path_flags, query.risk_level);
  if (decision.decision == protocol::PolicyDecision::Allow) return PermissionGranted{false};
  if (decision.decision == protocol::PolicyDecision::Deny)
    return fail(permission_denied(query.category, decision.reason.value_or("policy")));
  // Grants are checked only after the Deny return, so a grant skips the prompt but never overrides
  // a denial.
  if (is_granted(query.category)) return PermissionGranted{false};

  PendingAnswer pending = prompter_->prompt(prompt_request(query, decision));
  // The ask timeout starts only once prompt has returned.
  const Deadline deadline = deadline_after(settings_.ask_timeout);
  return answer_outcome(pending.wait(deadline, &cancel), query.category);
}

protocol::Result<std::unique_ptr<PermissionManager>> permission_manager_new(
    PermissionDefaults defaults, std::shared_ptr<PermissionPrompter> prompter,
    const std::string& root) {
  auto policy = load_policy(root, defaults);
  if (!policy) return fail(std::move(policy.error()));
  // Duplicate grants collapse in the set.
  std::set<protocol::PermissionCategory> grants(policy->grants.begin(), policy->grants.end());
  return std::make_unique<PermissionManager>(policy->settings, std::move(prompter),
                                             std::move(grants));
}

}  // namespace orvex::runtime
