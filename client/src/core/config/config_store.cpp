#include "config/config_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <system_error>

#include "platform/replace_file.hpp"
#include "platform/fd_path.hpp"
#include "platform/make_folders.hpp"
#include "platform/read_file.hpp"
#include "platform/unique_fd.hpp"

namespace orvex::client {
namespace {

// The file names the e-mail address and the device: never readable by others.
constexpr mode_t kFileMode = 0600;
constexpr mode_t kFolderMode = 0700;
// A configuration file is a few hundred bytes; anything far larger is not one.
constexpr std::size_t kMaxFileBytes = 1 << 20;

ConfigIoError io_error(int error) { return {std::generic_category().message(error)}; }

std::optional<std::string> read_small_file(const std::string& path) {
  // Non-blocking open and a regular-file check: a FIFO or device placed
  // there never stalls the start-up.
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return std::nullopt;
  auto content = platform::read_regular_file(fd.get(), kMaxFileBytes);
  if (!content) return std::nullopt;
  return std::move(*content);
}

struct ErrorText {
  std::string operator()(const ConfigIoError& e) const { return "io: " + e.text; }
  std::string operator()(const ConfigJsonError& e) const { return "json: " + e.text; }
  std::string operator()(const ConfigDirUnavailable&) const { return "config dir unavailable"; }
};

}  // namespace

std::string config_save_error_text(const ConfigSaveError& error) { return std::visit(ErrorText{}, error); }

ClientConfig load_client_config(const std::expected<std::string, ConfigDirUnavailable>& path) {
  if (!path) return default_client_config();
  auto content = read_small_file(*path);
  if (!content) return default_client_config();
  return parse_client_config(*content).value_or(default_client_config());
}

std::expected<void, ConfigSaveError> ConfigStore::save(const SaveLock& held, const ClientConfig& config) {
  if (!held.owns_lock() || held.mutex() != &save_mutex_) {
    return std::unexpected(ConfigIoError{"save lock not held"});
  }
  if (!path_) return std::unexpected(ConfigDirUnavailable{});
  if (auto made = platform::make_folders(platform::split_last_name(*path_).folder, kFolderMode); !made) {
    return std::unexpected(io_error(made.error()));
  }
  auto text = render_client_config(config);
  if (!text) return std::unexpected(ConfigJsonError{"invalid UTF-8 in a value"});
  if (auto replaced = platform::replace_file(*path_, *text, kFileMode); !replaced) {
    return std::unexpected(io_error(replaced.error()));
  }
  return {};
}

}  // namespace orvex::client
