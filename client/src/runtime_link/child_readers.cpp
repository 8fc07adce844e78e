/*
 * Runs each child's output on three threads: stderr lines go to the client's stderr, one thread
 * pushes stdout lines into a queue, and a dispatcher pops and routes them under the child lock.
 * Routing matches responses and risk results to their waiting senders by id, passes
 * permission.request events to the relay, and records anything else as the last stdout error. The
 * reader always ends the queue with one StdoutEnd, which the dispatcher turns into
 * mark_stdout_ended. Threads sit in LinkShared with a done flag, so finished ones are joined at
 * the next start and the rest by join_all_threads.
 */
#include "runtime_link/child_readers.hpp"

#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <condition_variable>
#include <iterator>
#include <deque>
#include <variant>

#include "protocol/json_reader.hpp"
#include "protocol/line_reader.hpp"
#include "runtime_link/permission_relay.hpp"
#include "text/unicode.hpp"

namespace orvex::client::runtime_link {
namespace {

using protocol::Json;

// Nesting limit handed to read_json; a line it rejects is recorded in last_stdout_error and not
// routed.
constexpr std::size_t kMaxJsonDepth = 512;
// Far above any answer the runtime gives (its largest, a file read, stays
// below 100 MiB escaped); a longer line ends the child's output as a read
// failure instead of growing without bound.
constexpr std::size_t kMaxStdoutLine = std::size_t{256} << 20;
// A stderr line over 1 MiB is a read failure, after which the logger only drains.
constexpr std::size_t kMaxStderrLine = std::size_t{1} << 20;

struct StdoutLine {
  std::string text;
};
struct StdoutEnd {};
using StdoutMessage = std::variant<StdoutLine, StdoutEnd>;

// Unbounded queue from the stdout reader to the dispatcher.
class StdoutQueue {
 public:
  // The queue has no bound, so the reader never waits for the dispatcher; notifying after the
  // unlock lets the woken pop take the mutex at once.
  void push(StdoutMessage message) {
    {
      std::lock_guard lock(mutex_);
      items_.push_back(std::move(message));
    }
    ready_.notify_one();
  }

  // Blocks until an item arrives; the reader's final StdoutEnd guarantees the dispatcher's last
  // pop returns.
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
    // A write may take less than asked, so the loop resends the rest; any error, EINTR included,
    // or a zero result drops what remains.
    const ssize_t wrote = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (wrote <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(wrote));
  }
}

// Reads and drops everything up to the end, so the child never blocks on a
// full pipe that nobody reads.
void drain(int fd) {
  char buffer[8192];
  while (true) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    // Only EINTR retries; end of file and every other error end the drain.
    if (got == 0 || (got < 0 && errno != EINTR)) return;
  }
}

// Copies lines until the end; after a read failure (invalid UTF-8, a line
// over the limit) the rest is drained unlogged.
void run_stderr_logger(orvex::platform::UniqueFd fd) {
  protocol::LineReader reader(fd.get(), 8192, kMaxStderrLine);
  while (true) {
    auto read = reader.next();
    if (auto* line = std::get_if<protocol::LineRead>(&read)) {
      write_all_stderr("orvex-runtime: " + line->text + "\n");
      continue;
    }
    // Only a failure drains; a plain end of file returns at once.
    if (std::holds_alternative<protocol::ReadFailure>(read)) drain(fd.get());
    return;
  }
}

// Reads lines until the end or a failure; the queue always gets an end.
void run_stdout_reader(orvex::platform::UniqueFd fd, const std::shared_ptr<StdoutQueue>& queue) {
  protocol::LineReader reader(fd.get(), 8192, kMaxStdoutLine);
  while (true) {
    auto read = reader.next();
    if (auto* line = std::get_if<protocol::LineRead>(&read)) {
      queue->push(StdoutLine{std::move(line->text)});
      continue;
    }
    // End of file and read failure alike become one StdoutEnd.
    queue->push(StdoutEnd{});
    return;
  }
}

// A line without a string id, or with an id nobody waits for, is ignored; the entry is erased
// before sending, so each sender fires at most once.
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
    // Held while routing, since route_stdout_line and mark_stdout_ended expect the child lock.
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
  // A moved-from map is left in an unspecified state, hence the clear before the taken waiters are
  // completed.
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
  // Blank or whitespace-only lines are skipped without any diagnostic.
  if (trimmed.empty()) return std::nullopt;
  auto parsed = protocol::read_json(trimmed, kMaxJsonDepth);
  if (!parsed) {
    child.last_stdout_error = "non-NDJSON stdout: " + parsed.error() + "; line=" + std::string(trimmed);
    return std::nullopt;
  }
  const Json& value = *parsed;
  std::string kind;
  // A non-object or a missing or non-string kind leaves kind empty, which lands in the last branch
  // as "unexpected kind on stdout: ".
  if (value.is_object()) {
    if (auto found = value.find("kind"); found != value.end() && found->is_string()) kind = found->get<std::string>();
  }
  if (kind == "response") {
    complete(child.pending_requests, value, "request_id");
  } else if (kind == "risk_result") {
    complete(child.pending_risks, value, "risk_id");
  } else if (kind == "event") {
    auto name = value.find("event");
    // Events other than permission.request are dropped silently.
    if (name != value.end() && *name == "permission.request") return on_permission_request(value, child, prompts);
  } else {
    child.last_stdout_error = "unexpected kind on stdout: " + kind;
  }
  return std::nullopt;
}

void start_child_readers(const std::shared_ptr<LinkShared>& link, const std::shared_ptr<ChildRecord>& record,
                         orvex::platform::UniqueFd stdout_fd, orvex::platform::UniqueFd stderr_fd) {
  auto queue = std::make_shared<StdoutQueue>();
  // The done flag is set only after the body returns, which is what join_finished_threads checks.
  auto spawn = [&](auto body) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([body = std::move(body), done]() mutable {
      body();
      done->store(true);
    });
    link->threads.push_back({std::move(thread), std::move(done)});
  };
  // Called before taking threads_mutex, because it locks that mutex itself and std::mutex is not
  // recursive.
  link->join_finished_threads();
  std::lock_guard lock(link->threads_mutex);
  spawn([fd = std::move(stderr_fd)]() mutable { run_stderr_logger(std::move(fd)); });
  // Reader and dispatcher share one queue; the dispatcher also keeps the link and record alive
  // until it ends.
  spawn([fd = std::move(stdout_fd), queue]() mutable { run_stdout_reader(std::move(fd), queue); });
  spawn([queue, link, record] { run_stdout_dispatch(queue, link, record); });
}

void LinkShared::join_finished_threads() {
  std::vector<ReaderThread> finished;
  {
    std::lock_guard lock(threads_mutex);
    // Running threads are partitioned to the front; the finished tail is moved out and joined
    // outside the lock.
    auto ended = std::partition(threads.begin(), threads.end(), [](const ReaderThread& t) { return !t.done->load(); });
    std::move(ended, threads.end(), std::back_inserter(finished));
    threads.erase(ended, threads.end());
  }
  for (auto& t : finished) t.thread.join();
}

void LinkShared::join_all_threads() {
  std::vector<ReaderThread> all;
  {
    std::lock_guard lock(threads_mutex);
    all = std::move(threads);
    threads.clear();
  }
  // Joined outside the lock, so other users of threads_mutex are not blocked while a reader
  // finishes.
  for (auto& t : all) t.thread.join();
}

}  // namespace orvex::client::runtime_link
