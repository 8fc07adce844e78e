// The audit log: an append-only record of what the runtime was asked and what
// it did, one compact JSON object per line in <workspace>/.orvex/audit.jsonl.
// Recording never fails towards the caller; nothing reads the log back.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "protocol/json.hpp"
#include "protocol/runtime_error.hpp"

namespace orvex::runtime {

// The fate of a finished request.
enum class Outcome : std::uint8_t { Executed, Denied, Rejected, Cancelled, Duplicate };

// "executed", "denied", "rejected", "cancelled", "duplicate".
std::string_view outcome_name(Outcome outcome);

// The permission part of a "result" record. `granted` belongs to the "asked"
// kind only, `reason` (the denial reason) to the "denied" kind only.
struct AuditPermission {
  enum class Kind : std::uint8_t { Allowed, Asked, Denied };

  Kind kind = Kind::Allowed;
  std::string permission;  // wire name of the category, e.g. "fs.write"
  bool granted = false;
  std::string reason;

  static AuditPermission allowed(std::string permission);
  static AuditPermission asked(std::string permission, bool granted);
  static AuditPermission denied(std::string permission, std::string reason);

  bool operator==(const AuditPermission&) const = default;
};

// {"kind","permission"[,"granted"|"reason"]} in this order. Throws
// nlohmann::json::type_error when a text is not valid UTF-8.
void append_audit_permission(std::string& out, const AuditPermission& permission);

struct AuditRequested {
  std::uint64_t at_ms = 0;
  std::string command_id;
  std::string request_id;
  std::optional<std::string> command_type;
  std::vector<std::string> param_keys;
  protocol::Json param_summary = protocol::Json::object();
};

struct AuditResult {
  std::uint64_t at_ms = 0;
  std::string command_id;
  std::string request_id;
  Outcome outcome = Outcome::Executed;
  std::optional<protocol::ErrorCode> error_code;  // none when the request succeeded
  std::uint64_t duration_ms = 0;
  std::optional<AuditPermission> permission;
};

struct AuditCancelRequested {
  std::uint64_t at_ms = 0;
  std::string command_id;
  std::optional<std::string> reason;  // already redacted by the caller
  bool applied = false;
};

struct AuditMalformed {
  std::uint64_t at_ms = 0;
  std::string reason;  // "missing_ids" or "invalid_cancel"
  std::uint64_t raw_len = 0;
};

using AuditRecord = std::variant<AuditRequested, AuditResult, AuditCancelRequested, AuditMalformed>;

// The record as compact JSON without its line feed: "kind" first, then the
// record's keys in their declared order. Throws nlohmann::json::type_error when
// a text is not valid UTF-8.
std::string serialize_audit_record(const AuditRecord& record);

class AuditSink {
 public:
  virtual ~AuditSink() = default;
  // Consumes the record; never fails towards the caller.
  virtual void record(AuditRecord record) = 0;
};

// Drops every record.
class NullAuditSink final : public AuditSink {
 public:
  void record(AuditRecord) override {}
};

// Appends each record as one line to an open file, one write(2) call per line
// under the sink's lock. Failed writes are dropped silently; after a failed or
// short write the next record still starts on a line of its own.
class JsonlAuditSink final : public AuditSink {
 public:
  using WriteFunction = std::function<ssize_t(int fd, const void* data, std::size_t size)>;

  // Takes ownership of `fd` and closes it on destruction. `write` is the
  // system call by default; tests put a failing one in its place.
  JsonlAuditSink(std::string path, int fd, WriteFunction write = {});
  ~JsonlAuditSink() override;
  JsonlAuditSink(const JsonlAuditSink&) = delete;
  JsonlAuditSink& operator=(const JsonlAuditSink&) = delete;

  void record(AuditRecord record) override;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::mutex mutex_;
  int fd_;
  WriteFunction write_;
  bool line_open_ = false;  // the file ends inside a line left by a short write
};

// Opens <workspace>/.orvex/audit.jsonl for appending, creating the folders
// (".orvex" with mode 0700) and the file (mode 0600) when missing.
// Error: IO_ERROR, retryable, "denetim dizini oluşturulamadı ({folder}): {error}"
// or "denetim dosyası açılamadı ({path}): {error}".
protocol::Result<std::shared_ptr<AuditSink>> open_audit_sink(const std::string& workspace);

}  // namespace orvex::runtime
