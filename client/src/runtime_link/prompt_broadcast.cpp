/*
 * A bounded multi-receiver queue: prompts get increasing sequence numbers, and each receiver keeps
 * the next number it wants. send appends under the mutex, evicting the oldest prompt beyond
 * kPromptSlots. receive then hands back the prompt at the receiver's number, a lag count when that
 * prompt was evicted, or Closed once everything is drained. A subscriber count lets send drop
 * prompts nobody could read.
 */
#include "runtime_link/prompt_broadcast.hpp"

namespace orvex::client::runtime_link {

// kept[i] holds sequence first_kept + i, and next_sequence equals first_kept + kept.size().
struct PromptReceiver::Shared {
  std::mutex mutex;
  std::condition_variable_any changed;
  std::deque<PermissionPromptPayload> kept;  // sequence numbers first_kept ..
  std::uint64_t first_kept = 0;
  std::uint64_t next_sequence = 0;
  std::size_t receivers = 0;
  bool closed = false;
};

namespace {

protocol::Json text_or_null(const std::optional<std::string>& text) {
  return text ? protocol::Json(*text) : protocol::Json(nullptr);
}

}  // namespace

protocol::Json prompt_payload_json(const PermissionPromptPayload& payload) {
  return protocol::Json{{"promptId", payload.prompt_id},
                        {"commandId", payload.command_id},
                        {"runId", payload.run_id},
                        {"permission", payload.permission},
                        {"commandType", payload.command_type},
                        {"riskClass", text_or_null(payload.risk_class)},
                        {"reason", text_or_null(payload.reason)},
                        {"detail", text_or_null(payload.detail)},
                        {"commandText", text_or_null(payload.command_text)},
                        {"cwd", text_or_null(payload.cwd)},
                        {"paths", payload.paths}};
}

PromptReceiver::PromptReceiver(std::shared_ptr<Shared> shared, std::uint64_t next)
    : shared_(std::move(shared)), next_(next) {}

// The moved-from receiver is left with no shared state, so its destructor does not decrement the
// count a second time.
PromptReceiver::PromptReceiver(PromptReceiver&& other) noexcept
    : shared_(std::move(other.shared_)), next_(other.next_) {}

PromptReceiver::~PromptReceiver() {
  if (!shared_) return;
  std::lock_guard lock(shared_->mutex);
  --shared_->receivers;
}

PromptReceived PromptReceiver::receive(std::optional<std::chrono::steady_clock::time_point> deadline,
                                       std::stop_token stop) {
  std::unique_lock lock(shared_->mutex);
  auto ready = [&] { return shared_->closed || next_ < shared_->next_sequence; };
  // The stop-token waits return the predicate's value, so false means the deadline passed or stop
  // was raised with nothing ready.
  const bool woke = deadline ? shared_->changed.wait_until(lock, stop, *deadline, ready)
                             : shared_->changed.wait(lock, stop, ready);
  if (!woke) return prompt_receive::TimedOut{};
  // Example: first_kept 40 and next_ 35 give Lagged{5} and move next_ to 40.
  if (next_ < shared_->first_kept) {
    const std::uint64_t missed = shared_->first_kept - next_;
    next_ = shared_->first_kept;
    return prompt_receive::Lagged{missed};
  }
  // After close, kept prompts are still handed out; Closed comes only once they are drained.
  if (next_ < shared_->next_sequence) {
    // Example: next_ 42 and first_kept 40 read kept[2], then next_ becomes 43.
    return shared_->kept[static_cast<std::size_t>(next_++ - shared_->first_kept)];
  }
  return prompt_receive::Closed{};
}

PromptBroadcast::PromptBroadcast() : shared_(std::make_shared<PromptReceiver::Shared>()) {}

PromptBroadcast::~PromptBroadcast() { close(); }

PromptReceiver PromptBroadcast::subscribe() {
  std::lock_guard lock(shared_->mutex);
  ++shared_->receivers;
  return PromptReceiver(shared_, shared_->next_sequence);
}

void PromptBroadcast::send(PermissionPromptPayload payload) {
  {
    std::lock_guard lock(shared_->mutex);
    // With no subscribers the prompt is not kept and no sequence number is used.
    if (shared_->closed || shared_->receivers == 0) return;
    shared_->kept.push_back(std::move(payload));
    ++shared_->next_sequence;
    // The 33rd kept prompt evicts the oldest; first_kept moves with it so offsets stay valid.
    if (shared_->kept.size() > kPromptSlots) {
      shared_->kept.pop_front();
      ++shared_->first_kept;
    }
  }
  shared_->changed.notify_all();
}

// Woken receivers drain what is kept, then get Closed.
void PromptBroadcast::close() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->closed = true;
  }
  shared_->changed.notify_all();
}

}  // namespace orvex::client::runtime_link
