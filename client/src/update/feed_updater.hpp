// The Updater over the update feed: offers a strictly newer version for this
// platform, downloads and verifies its package, installs it into the per-user
// install root and names current/orvex-client for the restart. A client that
// does not run from an install root offers nothing: its updates come from
// the package manager that installed it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/unique_fd.hpp"
#include "update/archive_unpack.hpp"
#include "update/feed_transport.hpp"
#include "update/update_feed.hpp"
#include "update/updater.hpp"

namespace orvex::client::update {

struct UpdaterSettings {
  std::string endpoint;        // the feed's HTTPS URL
  std::string public_key;      // Base64 of the minisign public key text; empty: no updates
  std::string current_version;
  std::optional<std::string> install_root;  // none: no updates
  std::string running_program = "/proc/self/exe";
  std::uint64_t max_package_bytes = std::uint64_t{1} << 30;
  UnpackLimits unpack_limits;
};

class FeedUpdater final : public Updater {
 public:
  FeedUpdater(UpdaterSettings settings, std::shared_ptr<FeedTransport> transport);

  std::expected<std::optional<UpdateOffer>, std::string> check() override;
  std::expected<void, std::string> download(const ProgressSink& progress) override;
  std::expected<void, std::string> install() override;
  std::expected<void, std::string> download_and_install(const ProgressSink& progress) override;
  std::optional<std::string> restart_program() override;

 private:
  struct Verified {
    std::string version;
    orvex::platform::UniqueFd package;
  };

  std::optional<std::string> running_folder() const;
  std::expected<void, std::string> download_locked(const ProgressSink& progress);
  std::expected<void, std::string> install_locked();

  const UpdaterSettings settings_;
  const std::shared_ptr<FeedTransport> transport_;

  std::mutex state_mutex_;  // the three below
  std::optional<FeedEntry> offer_;
  std::optional<std::string> restart_;
  std::optional<Verified> verified_;

  std::mutex work_mutex_;  // one download or install at a time
};

}  // namespace orvex::client::update
