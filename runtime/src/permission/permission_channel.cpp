#include "permission/permission_channel.hpp"

#include "protocol/protocol.hpp"
#include "protocol/ulid.hpp"

namespace orvex::runtime {

namespace {

protocol::Json optional_text(const std::optional<std::string>& text) { return text ? protocol::Json(*text) : protocol::Json(); }

PendingAnswer ready_answer(PromptAnswer answer) {
  auto [sender, receiver] = make_oneshot<PromptAnswer>();
  sender.send(answer);
  return PendingAnswer(std::move(receiver));
}

std::optional<std::string> string_field(const protocol::Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

std::string_view permission_mode_name(PermissionMode mode) {
  switch (mode) {
    case PermissionMode::Allow: return "Allow";
    case PermissionMode::Deny: return "Deny";
    case PermissionMode::Bridge: return "Bridge";
  }
  return "Deny";
}

PendingAnswer::~PendingAnswer() {
  if (!answered_ && withdraw_) withdraw_();
}

WaitResult<PromptAnswer> PendingAnswer::wait(const Deadline& deadline, const CancelToken* token) {
  WaitResult<PromptAnswer> result = receiver_.wait(deadline, token);
  if (std::holds_alternative<PromptAnswer>(result) || std::holds_alternative<Closed>(result)) {
    answered_ = true;
  } else if (withdraw_) {
    answered_ = true;  // withdrawn now; nothing left to do at destruction
    withdraw_();
  }
  if (std::holds_alternative<Closed>(result)) return PromptAnswer::Closed;
  return result;
}

PendingAnswer FixedPrompter::prompt(PromptRequest) {
  return ready_answer(mode_ == PermissionMode::Allow ? PromptAnswer::Allow : PromptAnswer::Deny);
}

protocol::Json permission_request_data(const PromptRequest& request, std::string_view prompt_id) {
  return protocol::Json{
      {"command_id", request.command_id},
      {"command_text", optional_text(request.command_text)},
      {"command_type", request.command_type},
      {"cwd", optional_text(request.cwd)},
      {"detail", request.detail},
      {"paths", request.paths},
      {"permission", protocol::category_wire_name(request.category)},
      {"prompt_id", prompt_id},
      {"reason", optional_text(request.reason)},
      {"risk_class", optional_text(request.risk_class)},
      {"run_id", nullptr},
  };
}

PendingAnswer BridgePrompter::prompt(PromptRequest request) {
  auto [sender, receiver] = make_oneshot<PromptAnswer>();
  std::string prompt_id = protocol::new_prefixed_id("prm_");
  {
    std::lock_guard lock(mutex_);
    if (closed_) return ready_answer(PromptAnswer::Closed);
    if (pending_) return ready_answer(PromptAnswer::Busy);
    pending_.emplace(Pending{prompt_id, request.command_id, std::move(sender)});
  }
  const std::uint64_t seq = next_seq_.fetch_add(1);
  protocol::Json data = permission_request_data(request, prompt_id);
  events_->emit(protocol::serialize_event(protocol::build_event(request.command_id, request.request_id,
                                            "permission.request", seq, std::move(data))));
  std::weak_ptr<BridgePrompter> self = weak_from_this();
  return PendingAnswer(std::move(receiver), [self, prompt_id] {
    if (auto bridge = self.lock()) bridge->withdraw(prompt_id);
  });
}

void BridgePrompter::withdraw(const std::string& prompt_id) {
  std::lock_guard lock(mutex_);
  if (pending_ && pending_->prompt_id == prompt_id) pending_.reset();
}

void BridgePrompter::handle_line(std::string_view line) {
  auto parsed = protocol::parse_line(line);
  if (!parsed) {
    close(false);
    return;
  }
  if (!parsed->is_object()) return;
  const auto kind = string_field(*parsed, "kind");
  const auto prompt_id = string_field(*parsed, "prompt_id");
  const auto command_id = string_field(*parsed, "command_id");
  const auto decision = string_field(*parsed, "decision");
  if (!kind || !prompt_id || !command_id || !decision) return;
  if (*kind != "permission_response") return;
  PromptAnswer answer;
  if (*decision == "allow_once") answer = PromptAnswer::Allow;
  else if (*decision == "deny") answer = PromptAnswer::Deny;
  else return;

  std::optional<Pending> taken;
  {
    std::lock_guard lock(mutex_);
    if (!pending_ || pending_->prompt_id != *prompt_id || pending_->command_id != *command_id)
      return;
    taken = std::move(pending_);
    pending_.reset();
  }
  taken->answer.send(answer);
}

bool BridgePrompter::has_pending_prompt() const {
  std::lock_guard lock(mutex_);
  return pending_.has_value();
}

void BridgePrompter::close(bool final) {
  std::optional<Pending> taken;
  {
    std::lock_guard lock(mutex_);
    if (final) closed_ = true;
    taken = std::move(pending_);
    pending_.reset();
  }
  if (taken) taken->answer.send(PromptAnswer::Closed);
}

}  // namespace orvex::runtime
