#include "config/config_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <system_error>

#include "platform/replace_file.hpp"
#include "platform/fd_path.hpp"
#include "platform/make_folders.hpp"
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
  struct stat info {};
  if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  std::string content;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return content;
    content.append(buffer, static_cast<std::size_t>(n));
    if (content.size() > kMaxFileBytes) return std::nullopt;
  }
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
