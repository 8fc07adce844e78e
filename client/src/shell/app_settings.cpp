#include "shell/app_settings.hpp"

#include "update/update_settings.hpp"

#ifndef ORVEX_CLIENT_VERSION
#error "ORVEX_CLIENT_VERSION must be defined by the build"
#endif

namespace orvex::client::shell {

AppSettings build_app_settings() {
  AppSettings settings;
  settings.identity = {"Orvex", ORVEX_CLIENT_VERSION, "com.tallimer.client", "orvex-client",
                       "Orvex local production client (Faz 15.1–15.2)"};
  settings.window.label = "main";
  settings.window.url = "index.html";
  settings.window.title = "Orvex";
  settings.window.width = 1280;
  settings.window.height = 800;
  settings.window.min_width = 960;
  settings.window.min_height = 640;
  // The feed and the public half of the release signing key are the
  // updater's build settings: one source for the plugin and the updater.
  const update::CompiledUpdateConfig update = update::compiled_update_config();
  if (!update.endpoint.empty()) settings.updater.endpoints = {std::string(update.endpoint)};
  settings.updater.pubkey = std::string(update.public_key);
  settings.updater.windows_install_mode = "passive";
  settings.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                           "icons/icon.ico"};
  settings.external_binary = "binaries/orvex-runtime";
#ifdef ORVEX_DEVELOPER_BUILD
  settings.dev_url = "http://127.0.0.1:1420/";
#endif
  return settings;
}

}  // namespace orvex::client::shell
