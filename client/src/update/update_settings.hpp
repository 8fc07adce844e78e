// The update plugin's compiled-in configuration: the feed endpoint and the
// public key that verifies every package, both fixed when the program is
// built (CMake cache values ORVEX_UPDATE_ENDPOINT and ORVEX_UPDATE_PUBKEY).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "update/feed_updater.hpp"

namespace orvex::client::update {

struct CompiledUpdateConfig {
  std::string_view endpoint;
  std::string_view public_key;  // Base64 of the minisign public key text; empty when none was built in
};

CompiledUpdateConfig compiled_update_config();

// The running client's settings: the compiled-in endpoint and key, the
// per-user install root, the running program from /proc/self/exe.
UpdaterSettings default_updater_settings(std::string current_version);

// The running client's updater: those settings over HTTPS.
std::unique_ptr<Updater> make_feed_updater(std::string current_version);

}  // namespace orvex::client::update
