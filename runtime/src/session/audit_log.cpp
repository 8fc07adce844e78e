/*
 * Serialises audit records to one-line JSON by hand, keeping a fixed key order, and appends them
 * to <workspace>/.orvex/audit.jsonl. serialize_audit_record sends each record alternative to its
 * append_record overload, which writes a head with kind and at_ms and then its own keys.
 * JsonlAuditSink::record makes that a line and writes it under its mutex. open_audit_sink creates
 * the folder and file and hands the open descriptor to the sink, which owns it from then on.
 */
#include "session/audit_log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>

#include "messages/runtime_messages.hpp"

namespace orvex::runtime {

namespace {

// Indexed by the Outcome value, so the order must match the enumerators Executed, Denied,
// Rejected, Cancelled, Duplicate.
constexpr std::array<std::string_view, 5> kOutcomeNames = {
    "executed", "denied", "rejected", "cancelled", "duplicate",
};

constexpr std::size_t kInitialRecordBuffer = 128;

// Appends `,"key":`; every key but the leading "kind" follows another.
void append_key(std::string& out, std::string_view key) {
  out += ",\"";
  out += key;
  out += "\":";
}

// Json's dump quotes and escapes the text; it throws for text that is not valid UTF-8, which
// record catches.
void append_string(std::string& out, std::string_view text) { out += protocol::Json(text).dump(); }

void append_optional_string(std::string& out, const std::optional<std::string>& text) {
  if (text) {
    append_string(out, *text);
  } else {
    out += "null";
  }
}

// Opens the object without closing it; each append_record adds its keys and the closing brace.
void append_head(std::string& out, std::string_view kind, std::uint64_t at_ms) {
  out += "{\"kind\":\"";
  out += kind;
  out += '"';
  append_key(out, "at_ms");
  out += std::to_string(at_ms);
}

void append_record(std::string& out, const AuditRequested& r) {
  append_head(out, "requested", r.at_ms);
  append_key(out, "command_id");
  append_string(out, r.command_id);
  append_key(out, "request_id");
  append_string(out, r.request_id);
  append_key(out, "command_type");
  append_optional_string(out, r.command_type);
  append_key(out, "param_keys");
  // param_keys becomes a JSON array of strings; param_summary is dumped as the JSON value it
  // already is.
  out += protocol::Json(r.param_keys).dump();
  append_key(out, "param_summary");
  out += r.param_summary.dump();
  out += '}';
}

void append_record(std::string& out, const AuditResult& r) {
  append_head(out, "result", r.at_ms);
  append_key(out, "command_id");
  append_string(out, r.command_id);
  append_key(out, "request_id");
  append_string(out, r.request_id);
  append_key(out, "outcome");
  append_string(out, outcome_name(r.outcome));
  append_key(out, "error_code");
  // error_code and permission are always written, as null when absent, so every result line
  // carries the same keys.
  if (r.error_code) {
    append_string(out, protocol::error_code_str(*r.error_code));
  } else {
    out += "null";
  }
  append_key(out, "duration_ms");
  out += std::to_string(r.duration_ms);
  append_key(out, "permission");
  if (r.permission) {
    append_audit_permission(out, *r.permission);
  } else {
    out += "null";
  }
  out += '}';
}

void append_record(std::string& out, const AuditCancelRequested& r) {
  append_head(out, "cancel_requested", r.at_ms);
  append_key(out, "command_id");
  append_string(out, r.command_id);
  append_key(out, "reason");
  append_optional_string(out, r.reason);
  append_key(out, "applied");
  out += r.applied ? "true" : "false";
  out += '}';
}

void append_record(std::string& out, const AuditMalformed& r) {
  append_head(out, "malformed", r.at_ms);
  append_key(out, "reason");
  append_string(out, r.reason);
  append_key(out, "raw_len");
  out += std::to_string(r.raw_len);
  out += '}';
}

bool is_existing_directory(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// mkdir of one folder; an existing folder counts as success. Returns errno or 0.
int make_directory(const std::filesystem::path& dir, mode_t mode) {
  if (::mkdir(dir.c_str(), mode) == 0) return 0;
  const int error = errno;
  // An existing entry that is not a folder keeps EEXIST, so a file named like the folder fails the
  // call.
  if (error == EEXIST) return is_existing_directory(dir) ? 0 : EEXIST;
  return error;
}

// mkdir -p: missing parents get the default mode, `dir` itself gets `mode`.
int make_directories(const std::filesystem::path& dir, mode_t mode) {
  const int error = make_directory(dir, mode);
  // Only a missing parent (ENOENT) starts the climb upwards; any other error is returned as it is.
  if (error != ENOENT) return error;
  const std::filesystem::path parent = dir.parent_path();
  // Stops at the root, or at a relative path's first part, where the parent is itself or empty.
  if (parent.empty() || parent == dir) return error;
  // Missing parents get 0777, reduced by the process umask; e.g. for a missing workspace the
  // workspace folder gets 0777 and then .orvex gets 0700.
  if (const int parent_error = make_directories(parent, 0777); parent_error != 0) {
    return parent_error;
  }
  return make_directory(dir, mode);
}

}  // namespace

std::string_view outcome_name(Outcome outcome) {
  return kOutcomeNames[static_cast<std::size_t>(outcome)];
}

AuditPermission AuditPermission::allowed(std::string permission) {
  // Fields this kind does not use stay false or empty, and append_audit_permission leaves them
  // out.
  return AuditPermission{Kind::Allowed, std::move(permission), false, {}};
}

AuditPermission AuditPermission::asked(std::string permission, bool granted) {
  return AuditPermission{Kind::Asked, std::move(permission), granted, {}};
}

AuditPermission AuditPermission::denied(std::string permission, std::string reason) {
  return AuditPermission{Kind::Denied, std::move(permission), false, std::move(reason)};
}

void append_audit_permission(std::string& out, const AuditPermission& permission) {
  using Kind = AuditPermission::Kind;
  out += permission.kind == Kind::Allowed ? "{\"kind\":\"allowed\""
         : permission.kind == Kind::Asked ? "{\"kind\":\"asked\""
                                          : "{\"kind\":\"denied\"";
  append_key(out, "permission");
  append_string(out, permission.permission);
  if (permission.kind == Kind::Asked) {
    append_key(out, "granted");
    out += permission.granted ? "true" : "false";
  } else if (permission.kind == Kind::Denied) {
    append_key(out, "reason");
    append_string(out, permission.reason);
  }
  out += '}';
}

std::string serialize_audit_record(const AuditRecord& record) {
  std::string out;
  out.reserve(kInitialRecordBuffer);
  std::visit([&out](const auto& r) { append_record(out, r); }, record);
  return out;
}

JsonlAuditSink::JsonlAuditSink(std::string path, int fd, WriteFunction write)
    : path_(std::move(path)), fd_(fd), write_(std::move(write)) {
  // With no write function given, the plain write system call is used.
  if (!write_) write_ = [](int f, const void* data, std::size_t size) { return ::write(f, data, size); };
}

JsonlAuditSink::~JsonlAuditSink() {
  if (fd_ >= 0) ::close(fd_);
}

void JsonlAuditSink::record(AuditRecord record) {
  try {
    // Serialising happens before the lock is taken, so a slow or throwing serialisation never
    // holds other records back.
    std::string line = serialize_audit_record(record);
    line += '\n';
    const std::lock_guard lock(mutex_);
    // A short write left a line without its line feed: close it first, so this
    // record is not glued onto the fragment.
    if (line_open_) line.insert(line.begin(), '\n');
    const ssize_t written = write_(fd_, line.data(), line.size());
    // A failed write (written <= 0) leaves line_open_ as it was. E.g. if 20 of 50 bytes are
    // written, the last byte written is not a line feed, so line_open_ becomes true and the next
    // record starts with one.
    if (written > 0) line_open_ = line[static_cast<std::size_t>(written) - 1] != '\n';
  } catch (...) {
    // A record that cannot be serialised or written is dropped.
  }
}

protocol::Result<std::shared_ptr<AuditSink>> open_audit_sink(const std::string& workspace) {
  const std::filesystem::path folder = std::filesystem::path(workspace) / ".orvex";
  const std::filesystem::path file = folder / "audit.jsonl";
  // The folder gets 0700 only when this call creates it; an existing one keeps its mode.
  if (const int error = make_directories(folder, 0700); error != 0) {
    return fail(protocol::runtime_error(
        protocol::ErrorCode::IoError, messages::audit_folder_not_created(folder.string(), protocol::os_error_text(error))));
  }
  // O_APPEND puts each write at the current end of the file, O_CLOEXEC keeps the descriptor out of
  // exec'd children, and 0600 applies only when the file is created.
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    const std::string error = protocol::os_error_text(errno);
    return fail(protocol::runtime_error(protocol::ErrorCode::IoError,
                                        messages::audit_file_not_opened(file.string(), error)));
  }
  return std::make_shared<JsonlAuditSink>(file.string(), fd);
}

}  // namespace orvex::runtime
