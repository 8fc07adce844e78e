/*
 * Implements the Updater in three steps. check fetches the feed and stores a strictly newer entry
 * as the offer. download verifies the offered package into an open file, and install unpacks it
 * into the install root and records the program a restart runs. state_mutex_ guards the offer, the
 * verified package and the restart path, and it is held only for short copies. work_mutex_ is
 * taken with try_to_lock, so a second download or install fails at once with kBusy. A download
 * must succeed before an install, and each verified package is installed at most once.
 */
#include "update/feed_updater.hpp"

#include <utility>

#include "update/install_root.hpp"
#include "update/minisign_format.hpp"
#include "update/package_download.hpp"
#include "update/version_install.hpp"

namespace orvex::client::update {

namespace {

constexpr const char* kBusy = "an update is already in progress";

UpdateOffer offer_of(const FeedEntry& entry, const std::string& current_version) {
  return UpdateOffer{entry.version, current_version, entry.notes, entry.pub_date};
}

}  // namespace

FeedUpdater::FeedUpdater(UpdaterSettings settings, std::shared_ptr<FeedTransport> transport)
    : settings_(std::move(settings)), transport_(std::move(transport)) {}

std::optional<std::string> FeedUpdater::running_folder() const {
  if (!settings_.install_root) return std::nullopt;
  return running_version_folder(*settings_.install_root, settings_.running_program);
}

std::expected<std::optional<UpdateOffer>, std::string> FeedUpdater::check() {
  // With no public key, or a client not running from a version folder of the install root, check
  // returns no offer and no error without fetching the feed.
  if (settings_.public_key.empty() || !running_folder()) return std::optional<UpdateOffer>();
  auto text = transport_->fetch_text(settings_.endpoint, kMaxFeedBytes);
  if (!text) return std::unexpected("update check failed: " + text.error());
  auto entry = parse_update_feed(*text);
  if (!entry) return std::unexpected(entry.error());
  std::optional<FeedEntry> offered;
  // An entry without a package is never offered; a version that cannot be compared is an error
  // rather than no offer.
  if (entry->package) {
    auto newer = is_newer(entry->version, settings_.current_version);
    if (!newer) return std::unexpected(newer.error());
    if (*newer) offered = std::move(*entry);
  }
  // Each check replaces the stored offer, so a check that finds nothing clears an earlier one, and
  // download then reports that nothing is offered.
  std::lock_guard lock(state_mutex_);
  offer_ = std::move(offered);
  if (!offer_) return std::optional<UpdateOffer>();
  return std::optional<UpdateOffer>(offer_of(*offer_, settings_.current_version));
}

std::expected<void, std::string> FeedUpdater::download(const ProgressSink& progress) {
  // try_to_lock makes a second caller fail with kBusy at once instead of waiting for the running
  // job.
  std::unique_lock work(work_mutex_, std::try_to_lock);
  if (!work.owns_lock()) return std::unexpected(kBusy);
  return download_locked(progress);
}

std::expected<void, std::string> FeedUpdater::install() {
  std::unique_lock work(work_mutex_, std::try_to_lock);
  if (!work.owns_lock()) return std::unexpected(kBusy);
  return install_locked();
}

std::expected<void, std::string> FeedUpdater::download_and_install(const ProgressSink& progress) {
  std::unique_lock work(work_mutex_, std::try_to_lock);
  if (!work.owns_lock()) return std::unexpected(kBusy);
  // Both steps run under one hold of work_mutex_, so no other download or install can slip in
  // between.
  if (auto downloaded = download_locked(progress); !downloaded) return downloaded;
  return install_locked();
}

std::optional<std::string> FeedUpdater::restart_program() {
  std::lock_guard lock(state_mutex_);
  return restart_;
}

std::expected<void, std::string> FeedUpdater::download_locked(const ProgressSink& progress) {
  std::optional<FeedEntry> offer;
  {
    std::lock_guard lock(state_mutex_);
    // Copied out so that state_mutex_ is not held during the long download; a check running
    // meanwhile cannot change what this download uses.
    offer = offer_;
  }
  if (!offer || !offer->package) return std::unexpected("no update is offered");
  // The key is parsed at each download, so a malformed key surfaces here, while check only tests
  // that it is not empty. *settings_.install_root is present, since check stores no offer without
  // it and the settings are const.
  auto key = parse_public_key_setting(settings_.public_key);
  if (!key) return std::unexpected(key.error());
  DownloadRequest request{offer->package->url, offer->package->signature_text, *settings_.install_root,
                          settings_.max_package_bytes};
  auto package = download_package(*transport_, *key, request, progress);
  if (!package) return std::unexpected(package.error());
  std::lock_guard lock(state_mutex_);
  // A newer verified package replaces one that was never installed.
  verified_ = Verified{offer->version, std::move(*package)};
  return {};
}

std::expected<void, std::string> FeedUpdater::install_locked() {
  std::optional<Verified> verified;
  {
    std::lock_guard lock(state_mutex_);
    // std::exchange takes the package out, so each verified download is installed at most once;
    // after a failed install a new download is needed.
    verified = std::exchange(verified_, std::nullopt);
  }
  if (!verified) return std::unexpected("no verified update to install");
  InstallRequest request{*settings_.install_root, verified->version, verified->package.get(), running_folder(),
                         settings_.unpack_limits};
  if (auto installed = install_package(request); !installed) return std::unexpected("install failed: " + installed.error());
  std::lock_guard lock(state_mutex_);
  // Recorded only after a successful install; until then restart_program returns none.
  restart_ = current_program(*settings_.install_root);
  return {};
}

}  // namespace orvex::client::update
