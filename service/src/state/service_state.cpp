// The state's life: loading, persisting, switches and the log.
#include "state/service_state.hpp"

#include <iostream>

#include "protocol/json_reader.hpp"
#include "state/atomic_file.hpp"
#include "state/state_codec.hpp"

namespace orvex::service {

// Loads the whole state from the state file and writes it back after changes. It also holds the
// small switches and the log that the service and tests use. Without a state_file setting, both
// load and persist do nothing, so the state lives only in memory.
ServiceState::ServiceState(StateSettings settings) : settings_(std::move(settings)) {}

std::expected<void, std::string> ServiceState::load() {
  if (!settings_.state_file) return {};
  auto content = read_whole_file(*settings_.state_file);
  if (!content) return std::unexpected(content.error());
  // The read gave no content, so the state stays empty, as on a first start.
  if (!*content) return {};
  auto document = protocol::read_json(**content, 64);
  if (!document) return std::unexpected("state file is not JSON: " + document.error());
  auto data = decode_state(*document);
  if (!data) return std::unexpected(data.error());
  // Decoding finishes before the lock is taken, and data_ is replaced only on full success, so a
  // bad file leaves the current state as it was.
  std::lock_guard lock(mutex_);
  data_ = std::move(*data);
  return {};
}

void ServiceState::persist() {
  if (!settings_.state_file) return;
  // Compact output; invalid UTF-8 in any text is replaced instead of throwing.
  std::string content = encode_state(data_).dump(-1, ' ', false, Json::error_handler_t::replace);
  if (auto written = write_file_atomically(*settings_.state_file, content); !written) {
    // A failed write is only logged, and the in-memory change stands.
    log("state file not written: " + written.error());
  }
}

const UserRecord* ServiceState::user(const std::string& user_id) const {
  auto found = data_.users.find(user_id);
  return found == data_.users.end() ? nullptr : &found->second;
}

std::optional<ApiError> ServiceState::verification_missing(const std::string& user_id) const {
  const UserRecord* record = user(user_id);
  if (!record) return ApiError{401, "unauthorized", ""};
  // An unknown user gives 401; 403 comes only while verification is required and the user has not
  // verified.
  if (settings_.require_email_verification && !record->email_verified) {
    return ApiError{403, "email_not_verified", ""};
  }
  return std::nullopt;
}

void ServiceState::log(const std::string& line) const {
  if (settings_.log) {
    settings_.log(line);
  } else {
    std::clog << "orvex-service: " << line << '\n';
  }
}

void ServiceState::set_registration_open(bool open) {
  std::lock_guard lock(mutex_);
  settings_.registration_open = open;
}

void ServiceState::set_email_send_failure(bool failing) {
  std::lock_guard lock(mutex_);
  email_send_fails_ = failing;
}

std::vector<IssuedCode> ServiceState::issued_codes() const {
  std::lock_guard lock(mutex_);
  return issued_codes_;
}

}  // namespace orvex::service
