#include "shell/app_settings.hpp"

namespace orvex::client::shell {

AppSettings build_app_settings() {
  AppSettings settings;
  settings.identity = {"Orvex", "0.1.16", "com.tallimer.client", "orvex-client",
                       "Orvex local production client (Faz 15.1–15.2)"};
  settings.window.label = "main";
  settings.window.url = "index.html";
  settings.window.title = "Orvex";
  settings.window.width = 1280;
  settings.window.height = 800;
  settings.window.min_width = 960;
  settings.window.min_height = 640;
  settings.updater.endpoints = {"https://updates.orvex.invalid/updates/latest.json"};
  // Public half of the release signing key (minisign, Ed25519), base64 of the
  // two-line public-key file.
  settings.updater.pubkey =
      "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQkQwQ0FGODMwM0UxN0JGOQpSV1Q1ZStFRGc2OE12WlZIc2M4Y3NkaFcw"
      "dWlVcEIrZDBmcHN5U3JkNUpnV2Vod2tYbmw0YzFxMgo=";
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
