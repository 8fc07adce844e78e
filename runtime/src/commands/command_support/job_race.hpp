// How the executor races a blocking job against its deadline and the
// command's cancellation.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "commands/command_support/executor_errors.hpp"
#include "messages/runtime_messages.hpp"
#include "protocol/json.hpp"
#include "commands/command_support/file_failures.hpp"
#include "kit/blocking_job.hpp"
#include "kit/cancel_token.hpp"
#include "kit/deadline.hpp"
#include "kit/job_cancel_flag.hpp"
#include "protocol/runtime_error.hpp"

namespace orvex::runtime {

// True when every text in `value` is valid UTF-8, so it can be written.
bool json_is_writable(const protocol::Json& value);

// A result record as the command's JSON value, or INTERNAL when it holds a
// text that cannot be written.
template <typename Record>
protocol::Result<protocol::Json> to_result_value(const Record& record) {
  try {
    protocol::Json value;
    if constexpr (requires { record.to_json(); }) value = record.to_json();
    else value = to_json(record);
    if (!json_is_writable(value)) return fail(result_serialize_error("invalid UTF-8 in a text"));
    return value;
  } catch (const protocol::Json::exception& error) {
    return fail(result_serialize_error(error.what()));
  }
}

// The job's own answer: a record, its error, or a join failure.
template <typename Record>
protocol::Result<protocol::Json> job_answer(JobOutcome<protocol::Result<Record>> outcome, std::string_view join_failure_prefix) {
  if (!outcome)
    return fail(protocol::runtime_error(protocol::ErrorCode::Internal, std::string(join_failure_prefix) + outcome.error()));
  if (!*outcome) return fail(std::move(outcome->error()));
  return to_result_value(**outcome);
}

// A reading job (file.read, directory.list): the job under the deadline,
// raced against the cancellation. A job that loses runs on detached.
template <typename Record>
protocol::Result<protocol::Json> await_reading_job(JobHandle<protocol::Result<Record>> job, std::chrono::nanoseconds timeout,
                               const CancelToken& cancel, const protocol::RuntimeError& timeout_error,
                               std::string_view join_failure_prefix) {
  auto waited = job.wait(deadline_after(timeout), &cancel);
  if (std::holds_alternative<Cancelled>(waited)) return fail(protocol::cancelled_error());
  if (std::holds_alternative<TimedOut>(waited)) return fail(timeout_error);
  if (std::holds_alternative<Closed>(waited))
    return fail(protocol::runtime_error(protocol::ErrorCode::Internal, std::string(join_failure_prefix) + "job dropped"));
  return job_answer(std::move(std::get<0>(waited)), join_failure_prefix);
}

// A file-changing job (file.write, file.patch, file.delete): at the deadline
// or on cancellation the flag is set and the job is awaited to its end; a job
// that stopped on the flag answers TIMEOUT or CANCELLED, one that finished
// anyway answers its result.
template <typename Record>
protocol::Result<protocol::Json> await_stoppable_job(JobHandle<protocol::Result<Record>> job, const JobCancelFlag& flag,
                                 std::chrono::nanoseconds timeout, const CancelToken& cancel,
                                 std::string_view operation) {
  const std::string join_failure_prefix = messages::job_failed_prefix(operation);
  auto waited = job.wait(deadline_after(timeout), &cancel);
  if (auto* done = std::get_if<0>(&waited)) return job_answer(std::move(*done), join_failure_prefix);
  if (std::holds_alternative<Closed>(waited))
    return fail(protocol::runtime_error(protocol::ErrorCode::Internal, join_failure_prefix + "job dropped"));
  const bool timed_out = std::holds_alternative<TimedOut>(waited);
  flag.set();
  auto ended = job.wait();
  if (auto* done = std::get_if<0>(&ended)) {
    if (*done && !**done && (**done).error().code == protocol::ErrorCode::Cancelled) {
      if (timed_out) return fail(file_op_timeout(timeout, operation));
      return fail(protocol::cancelled_error());
    }
    return job_answer(std::move(*done), join_failure_prefix);
  }
  return fail(protocol::runtime_error(protocol::ErrorCode::Internal, join_failure_prefix + "job dropped"));
}

}  // namespace orvex::runtime
