// Loading and saving client-config.json. Saves replace the file whole
// (temporary file beside it, fsync, rename), mode 0600, one at a time: the
// save lock is held from the copy of the record to its store in the state,
// so overlapping saves never mix. Lock order: save lock, then AppState.
#pragma once

#include <expected>
#include <mutex>
#include <string>
#include <variant>

#include "config/client_config.hpp"
#include "config/config_location.hpp"

namespace orvex::client {

struct ConfigIoError {
  std::string text;  // the system error's text
};
struct ConfigJsonError {
  std::string text;
};
using ConfigSaveError = std::variant<ConfigIoError, ConfigJsonError, ConfigDirUnavailable>;

// "io: …", "json: …" or "config dir unavailable".
std::string config_save_error_text(const ConfigSaveError& error);

// The record in the file at `path`; the defaults on any failure.
ClientConfig load_client_config(const std::expected<std::string, ConfigDirUnavailable>& path);

class ConfigStore {
 public:
  using SaveLock = std::unique_lock<std::mutex>;

  explicit ConfigStore(std::expected<std::string, ConfigDirUnavailable> path) : path_(std::move(path)) {}

  const std::expected<std::string, ConfigDirUnavailable>& path() const { return path_; }

  // Taken before the AppState lock by every writer of the record.
  SaveLock lock_saves() { return SaveLock(save_mutex_); }

  // Writes the whole record; `held` must be the save lock.
  std::expected<void, ConfigSaveError> save(const SaveLock& held, const ClientConfig& config);

 private:
  std::mutex save_mutex_;
  std::expected<std::string, ConfigDirUnavailable> path_;
};

}  // namespace orvex::client
