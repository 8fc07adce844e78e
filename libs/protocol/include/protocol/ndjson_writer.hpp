// NdjsonWriter: the one writer of standard output. Each protocol line and its
// line feed go out whole under one lock, so lines of concurrent writers never
// interleave. EventSink: how components emit event lines without knowing it.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "protocol/runtime_error.hpp"

namespace orvex::protocol {

class NdjsonWriter {
 public:
  explicit NdjsonWriter(int fd = 1) : fd_(fd) {}

  // Writes `line` and "\n". Error: the system's text of the first failure.
  std::expected<void, std::string> write_line(std::string_view line);

 private:
  std::mutex mutex_;
  int fd_;
};

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Emits one serialised event line (without its line feed). Never fails
  // towards the caller.
  virtual void emit(std::string line) = 0;
};

class StdoutEventSink final : public EventSink {
 public:
  explicit StdoutEventSink(std::shared_ptr<NdjsonWriter> writer) : writer_(std::move(writer)) {}
  void emit(std::string line) override;

 private:
  std::shared_ptr<NdjsonWriter> writer_;
};

// Writes one diagnostic line (text + "\n") to standard error in one call.
void log_diagnostic(std::string_view text);

inline constexpr std::string_view kLogPrefix = "orvex-runtime headless: ";

}  // namespace orvex::protocol
