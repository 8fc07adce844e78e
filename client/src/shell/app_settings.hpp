// The application's fixed settings, compiled into the program: identity, the
// one window, where the front end comes from, and the update feed. Nothing
// overrides them at run time.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orvex::client::shell {

struct AppIdentity {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string main_binary_name;
  std::string description;
};

struct WindowSettings {
  std::string label;
  std::string url;  // a page of the embedded front end
  std::string title;
  double width = 0;
  double height = 0;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
};

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;  // base64 of the minisign public-key text
  std::string windows_install_mode;
};

struct AppSettings {
  AppIdentity identity;
  WindowSettings window;
  UpdaterSettings updater;
  std::vector<std::string> bundle_icons;
  std::string external_binary;
  // Developer builds only: the loopback address of a front-end dev server.
  std::optional<std::string> dev_url;
};

AppSettings build_app_settings();

}  // namespace orvex::client::shell
