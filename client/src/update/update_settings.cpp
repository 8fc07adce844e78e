/*
 * Builds the updater's settings from values fixed at build time; the #error checks stop any build
 * that does not define them.
 */
#include "update/update_settings.hpp"

#include <utility>

#include "update/https_feed_transport.hpp"
#include "update/install_root.hpp"

#ifndef ORVEX_UPDATE_ENDPOINT
#error "ORVEX_UPDATE_ENDPOINT must be defined by the build"
#endif
#ifndef ORVEX_UPDATE_PUBKEY
#error "ORVEX_UPDATE_PUBKEY must be defined by the build"
#endif

namespace orvex::client::update {

// Settings built from this copy the two views into owned strings.
CompiledUpdateConfig compiled_update_config() { return {ORVEX_UPDATE_ENDPOINT, ORVEX_UPDATE_PUBKEY}; }

// Every field apart from current_version comes from the build or from default_install_root.
UpdaterSettings default_updater_settings(std::string current_version) {
  const CompiledUpdateConfig compiled = compiled_update_config();
  UpdaterSettings settings;
  settings.endpoint = std::string(compiled.endpoint);
  settings.public_key = std::string(compiled.public_key);
  settings.current_version = std::move(current_version);
  settings.install_root = default_install_root();
  return settings;
}

// The transport is created here and handed to the updater through a std::shared_ptr.
std::unique_ptr<Updater> make_feed_updater(std::string current_version) {
  return std::make_unique<FeedUpdater>(default_updater_settings(std::move(current_version)),
                                       std::make_shared<HttpsFeedTransport>());
}

}  // namespace orvex::client::update
