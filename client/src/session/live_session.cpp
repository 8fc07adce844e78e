/*
 * Runs one connected session on three threads. The network thread runs the io_context and owns the
 * read loop, the single writer, the heartbeat timers and all bookkeeping fields. The command
 * worker runs commands one at a time, and the handler worker answers every other frame. Command
 * frames are passed on and the next read starts at once; other frames pause reading until the
 * handler posts back. Both workers send through OutgoingQueue, whose on_push posts kick to the
 * network thread. Every teardown goes through finish, which runs on the network thread.
 */
#include "session/live_session.hpp"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "session/command_task.hpp"
#include "session/frames.hpp"
#include "session/outgoing_queue.hpp"
#include "session/serial_worker.hpp"
#include "session/ws_stream.hpp"

namespace orvex::client::session {
namespace {

using boost::system::error_code;
using protocol::Json;

// A pending command's progress ticks. `done` is set under the lock before the
// result is queued, so no progress frame of the command follows its result.
struct Heartbeat {
  explicit Heartbeat(asio::io_context& io) : timer(io) {}
  asio::steady_timer timer;  // touched on the network thread only
  std::mutex mutex;
  bool done = false;
  // Serialized once when the heartbeat starts; each tick pushes the same text.
  std::string frame;
};

}  // namespace

struct LiveSession::Impl {
  WsConnectionPtr connection;
  std::shared_ptr<SessionRuntime> runtime;
  std::shared_ptr<BatchPrompter> prompter;
  SessionTimings timings;
  OutgoingQueue outgoing;
  asio::executor_work_guard<asio::io_context::executor_type> guard;
  beast::flat_buffer read_buffer;
  std::string writing_message;
  std::set<std::shared_ptr<Heartbeat>> heartbeats;
  // Changed only on the network thread: raised in start_command, lowered by the bookkeeping that
  // run_command posts back.
  int commands_in_flight = 0;
  bool writing = false;
  // Set when a read fails or a non-text message arrives; the session then ends only once
  // everything has drained.
  bool reading_done = false;
  bool finished = false;
  // Its token reaches handle_server_frame, so a prompt that is still waiting returns once finish
  // requests stop.
  std::stop_source stopping;

  std::mutex closed_mutex;
  std::condition_variable closed_signal;
  bool closed = false;
  std::atomic<bool> io_done{false};

  // Set before stop() posts finish, so finish can tell a requested end from a lost connection.
  std::atomic<bool> stop_asked{false};
  std::mutex lost_mutex;
  bool lost = false;
  std::function<void()> on_lost;

  SerialWorker commands;
  SerialWorker handler;
  std::thread io_thread;

  Impl(WsConnectionPtr c, std::shared_ptr<SessionRuntime> r, std::shared_ptr<BatchPrompter> p, SessionTimings t)
      : connection(std::move(c)),
        runtime(std::move(r)),
        prompter(std::move(p)),
        timings(t),
        guard(asio::make_work_guard(connection->io)) {}

  asio::io_context& io() { return connection->io; }

  // When a handler throws, the session is finished and run is entered again, so the cancelled
  // timers and the aborted read still complete. The loop ends once run returns normally, which
  // needs the guard reset in finish.
  void run_io() {
    while (true) {
      try {
        io().run();
        break;
      } catch (...) {
        finish();
      }
    }
    io_done = true;
  }

  // Network thread from here on.
  void read_next() {
    if (finished) return;
    connection->visit([this](auto& ws) {
      ws.async_read(read_buffer, [this](const error_code& ec, std::size_t) { on_read(ec); });
    });
  }

  void on_read(const error_code& ec) {
    if (finished) return;
    bool text = true;
    connection->visit([&text](auto& ws) { text = ws.got_text(); });
    // An error or a binary message ends reading instead of finishing at once, so the results of
    // running commands can still be sent.
    if (ec || !text) {
      end_reading();
      return;
    }
    auto message = beast::buffers_to_string(read_buffer.data());
    read_buffer.consume(read_buffer.size());
    auto frame = parse_frame(message);
    // A text that cannot be parsed is skipped, and reading goes on.
    if (!frame) {
      read_next();
      return;
    }
    if (frame_type(*frame) == "command") {
      start_command(std::move(*frame));
      read_next();
      return;
    }
    // Reading resumes only when handle_frame posts read_next back. If the handler worker is
    // already stopped, the session ends.
    auto posted = handler.post([this, frame = std::move(*frame)] { handle_frame(frame); });
    if (!posted) finish();
  }

  void start_command(Json frame) {
    auto beat = start_heartbeat(text_or_empty(frame, "run_id"), text_or_empty(frame, "command_id"));
    ++commands_in_flight;
    auto posted = commands.post([this, frame = std::move(frame), beat] { run_command(frame, beat); });
    // The post fails once the worker is stopped; the count is lowered again so it does not block
    // finish_if_drained.
    if (!posted) --commands_in_flight;
  }

  std::shared_ptr<Heartbeat> start_heartbeat(const std::string& run_id, const std::string& command_id) {
    // A command without run_id or command_id gets no heartbeat and runs with a null beat.
    if (run_id.empty() || command_id.empty()) return nullptr;
    auto beat = std::make_shared<Heartbeat>(io());
    beat->frame = serialize_frame(command_progress_frame(run_id, command_id));
    heartbeats.insert(beat);
    arm(beat);
    return beat;
  }

  // Each tick is counted from the previous one as taken, so late ticks never
  // come in a burst; a full queue skips the tick instead of blocking the
  // network thread.
  void arm(const std::shared_ptr<Heartbeat>& beat) {
    beat->timer.expires_after(timings.heartbeat);
    beat->timer.async_wait([this, beat](const error_code& ec) {
      if (ec || finished) return;
      {
        std::lock_guard lock(beat->mutex);
        if (beat->done) return;
        outgoing.try_push(beat->frame);
      }
      arm(beat);
    });
  }

  // Command worker thread.
  void run_command(const Json& frame, const std::shared_ptr<Heartbeat>& beat) {
    // done is set under the beat's mutex before the result is pushed. The tick checks done under
    // the same mutex, so no progress frame can be queued after the result. push waits while the
    // queue is full.
    auto result = execute_server_command(timings.command_limit, *runtime, frame);
    if (beat) {
      std::lock_guard lock(beat->mutex);
      beat->done = true;
    }
    outgoing.push(serialize_frame(result));
    asio::post(io(), [this, beat] {
      if (beat) {
        beat->timer.cancel();
        heartbeats.erase(beat);
      }
      --commands_in_flight;
      finish_if_drained();
    });
  }

  // Handler thread.
  void handle_frame(const Json& frame) {
    auto reply = handle_server_frame(frame, timings.frame_deadline, *runtime, *prompter, stopping.get_token());
    // No reply counts as sent. A failed push means the queue was closed, so the session is
    // finished.
    bool sent = !reply || outgoing.push(serialize_frame(*reply));
    asio::post(io(), [this, sent] {
      if (sent) {
        read_next();
      } else {
        finish();
      }
    });
  }

  // Network thread: the one writer.
  void kick() {
    // Only one async_write runs at a time; writing_message keeps the buffer alive until it
    // completes.
    if (writing || finished) return;
    auto next = outgoing.pop();
    if (!next) {
      // An empty queue may be the last thing a drained session waited for, so the end check runs
      // here too.
      finish_if_drained();
      return;
    }
    writing = true;
    writing_message = std::move(*next);
    connection->visit([this](auto& ws) {
      ws.text(true);
      ws.async_write(asio::buffer(writing_message), [this](const error_code& ec, std::size_t) {
        writing = false;
        if (ec) {
          finish();
          return;
        }
        kick();
      });
    });
  }

  // The reading side ended: results of running commands still go out, then
  // the connection is closed.
  void end_reading() {
    reading_done = true;
    finish_if_drained();
  }

  void finish_if_drained() {
    // For example, if reading ended with two commands still running, the session finishes only
    // after both have posted back, the last write has completed and the queue is empty.
    if (reading_done && commands_in_flight == 0 && !writing && outgoing.empty()) finish();
  }

  // The order matters. Requesting stop wakes a waiting prompt. Closing the queue makes blocked
  // pushes return false, so the workers can reach stop. Resetting the guard lets io().run() return
  // once the cancelled operations finish. Loss is reported only when stop() was not asked.
  void finish() {
    if (finished) return;
    finished = true;
    stopping.request_stop();
    outgoing.close();
    commands.stop();
    handler.stop();
    for (const auto& beat : heartbeats) beat->timer.cancel();
    heartbeats.clear();
    connection->drop();
    guard.reset();
    {
      std::lock_guard lock(closed_mutex);
      closed = true;
    }
    closed_signal.notify_all();
    if (!stop_asked) report_lost();
  }

  // The callback is moved out under the lock and called outside it, so it runs once. Setting lost
  // makes a later when_lost call run its callback at once.
  void report_lost() {
    std::function<void()> callback;
    {
      std::lock_guard lock(lost_mutex);
      lost = true;
      callback = std::move(on_lost);
    }
    if (callback) callback();
  }
};

// The lambdas capture the raw Impl pointer. The destructor joins io_thread before impl_ is
// destroyed, so the pointer outlives every network handler. The first read is posted before the
// thread starts running.
std::shared_ptr<LiveSession> LiveSession::start(WsConnectionPtr connection, std::shared_ptr<SessionRuntime> runtime,
                                                 std::shared_ptr<BatchPrompter> prompter, SessionTimings timings) {
  auto impl = std::make_unique<Impl>(std::move(connection), std::move(runtime), std::move(prompter), timings);
  auto* raw = impl.get();
  raw->outgoing.set_on_push([raw] { asio::post(raw->io(), [raw] { raw->kick(); }); });
  asio::post(raw->io(), [raw] { raw->read_next(); });
  raw->io_thread = std::thread([raw] { raw->run_io(); });
  return std::shared_ptr<LiveSession>(new LiveSession(std::move(impl)));
}

LiveSession::LiveSession(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// join returns after finish resets the work guard and io().run() drains. The workers join their
// own threads when Impl is destroyed.
LiveSession::~LiveSession() {
  stop();
  impl_->io_thread.join();
}

void LiveSession::stop() {
  auto* raw = impl_.get();
  raw->stop_asked = true;
  asio::post(raw->io(), [raw] { raw->finish(); });
}

// False when `limit` passes before the socket is closed.
bool LiveSession::wait_closed(std::chrono::milliseconds limit) {
  std::unique_lock lock(impl_->closed_mutex);
  return impl_->closed_signal.wait_for(lock, limit, [this] { return impl_->closed; });
}

void LiveSession::when_lost(std::function<void()> lost) {
  {
    std::lock_guard lock(impl_->lost_mutex);
    // A callback registered earlier is replaced. When loss has already been reported, the callback
    // is run below, outside the lock.
    if (!impl_->lost) {
      impl_->on_lost = std::move(lost);
      return;
    }
  }
  lost();
}

// idle holds only after a worker was stopped and its loop has exited, so this is false while any
// job may still run.
bool LiveSession::finished() { return impl_->io_done && impl_->commands.idle() && impl_->handler.idle(); }

}  // namespace orvex::client::session
