#include "runtime_link/child_readers.hpp"

#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <variant>

#include "protocol/json_reader.hpp"
#include "protocol/line_reader.hpp"
#include "runtime_link/permission_relay.hpp"
#include "text/unicode.hpp"

namespace orvex::client::runtime_link {
namespace {

using protocol::Json;

constexpr std::size_t kMaxJsonDepth = 512;

struct StdoutLine {
  std::string text;
};
struct StdoutEnd {};
using StdoutMessage = std::variant<StdoutLine, StdoutEnd>;

// Unbounded queue from the stdout reader to the dispatcher.
class StdoutQueue {
 public:
  void push(StdoutMessage message) {
    {
      std::lock_guard lock(mutex_);
      items_.push_back(std::move(message));
    }
    ready_.notify_one();
  }

  StdoutMessage pop() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return !items_.empty(); });
    StdoutMessage message = std::move(items_.front());
    items_.pop_front();
    return message;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<StdoutMessage> items_;
};

void write_all_stderr(const std::string& text) {
  std::string_view rest = text;
  while (!rest.empty()) {
    const ssize_t wrote = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (wrote <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(wrote));
  }
}

void run_stderr_logger(platform::UniqueFd fd) {
  protocol::LineReader reader(fd.get());
  while (true) {
    auto read = reader.next();
    auto* line = std::get_if<protocol::LineRead>(&read);
    if (line == nullptr) return;
    write_all_stderr("orvex-runtime: " + line->text + "\n");
  }
}

// Reads lines until the end or a failure; the queue always gets an end.
void run_stdout_reader(platform::UniqueFd fd, const std::shared_ptr<StdoutQueue>& queue) {
  protocol::LineReader reader(fd.get());
  while (true) {
    auto read = reader.next();
    if (auto* line = std::get_if<protocol::LineRead>(&read)) {
      queue->push(StdoutLine{std::move(line->text)});
      continue;
    }
    queue->push(StdoutEnd{});
    return;
  }
}

void complete(std::unordered_map<std::string, AnswerChannel::Sender>& waiters, const Json& line, const char* key) {
  auto id = line.find(key);
  if (id == line.end() || !id->is_string()) return;
  auto waiter = waiters.find(id->get<std::string>());
  if (waiter == waiters.end()) return;
  auto sender = std::move(waiter->second);
  waiters.erase(waiter);
  sender.send(line);
}

void write_answer(const std::shared_ptr<StdinWriter>& writer, const std::string& answer) {
  if (writer) (void)writer->write_line(answer);
}

void run_stdout_dispatch(const std::shared_ptr<StdoutQueue>& queue, const std::shared_ptr<LinkShared>& link,
                         const std::shared_ptr<ChildRecord>& record) {
  while (true) {
    StdoutMessage message = queue->pop();
    std::unique_lock lock(link->child_mutex);
    if (std::holds_alternative<StdoutEnd>(message)) {
      mark_stdout_ended(*record);
      return;
    }
    auto answer = route_stdout_line(std::get<StdoutLine>(message).text, *record, link->prompts);
    if (!answer) continue;
    // Written without the child lock, so a stop never waits behind a
    // runtime that has stopped reading its input.
    auto writer = record->stdin_writer;
    lock.unlock();
    write_answer(writer, *answer);
  }
}

}  // namespace

void fail_all_closed(std::unordered_map<std::string, AnswerChannel::Sender>& waiters) {
  auto taken = std::move(waiters);
  waiters.clear();
  for (auto& [id, sender] : taken) sender.send(std::unexpected(runtime_error::Closed{}));
}

void mark_stdout_ended(ChildRecord& child) {
  child.exited = true;
  child.ready = false;
  child.open_prompt.reset();
  child.active_run_id.reset();
  fail_all_closed(child.pending_requests);
  fail_all_closed(child.pending_risks);
}

std::optional<std::string> route_stdout_line(std::string_view line, ChildRecord& child, PromptBroadcast& prompts) {
  const std::string_view trimmed = text::trim_unicode_white_space(line);
  if (trimmed.empty()) return std::nullopt;
  auto parsed = protocol::read_json(trimmed, kMaxJsonDepth);
  if (!parsed) {
    child.last_stdout_error = "non-NDJSON stdout: " + parsed.error() + "; line=" + std::string(trimmed);
    return std::nullopt;
  }
  const Json& value = *parsed;
  std::string kind;
  if (value.is_object()) {
    if (auto found = value.find("kind"); found != value.end() && found->is_string()) kind = found->get<std::string>();
  }
  if (kind == "response") {
    complete(child.pending_requests, value, "request_id");
  } else if (kind == "risk_result") {
    complete(child.pending_risks, value, "risk_id");
  } else if (kind == "event") {
    auto name = value.find("event");
    if (name != value.end() && *name == "permission.request") return on_permission_request(value, child, prompts);
  } else {
    child.last_stdout_error = "unexpected kind on stdout: " + kind;
  }
  return std::nullopt;
}

void start_child_readers(const std::shared_ptr<LinkShared>& link, const std::shared_ptr<ChildRecord>& record,
                         platform::UniqueFd stdout_fd, platform::UniqueFd stderr_fd) {
  auto queue = std::make_shared<StdoutQueue>();
  std::lock_guard lock(link->threads_mutex);
  link->threads.emplace_back([fd = std::move(stderr_fd)]() mutable { run_stderr_logger(std::move(fd)); });
  link->threads.emplace_back(
      [fd = std::move(stdout_fd), queue]() mutable { run_stdout_reader(std::move(fd), queue); });
  link->threads.emplace_back([queue, link, record] { run_stdout_dispatch(queue, link, record); });
}

}  // namespace orvex::client::runtime_link
