// The one window: a GtkWindow holding the WebKit view of the front end. The
// view's context serves the embedded files from the "orvex" scheme (secure,
// CORS-enabled), keeps web storage under the user's data folder, and takes
// bridge messages only from the top frame of a page on a trusted origin.
// Every navigation elsewhere and every new window is refused.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dispatch/ui_answer.hpp"
#include "protocol/json.hpp"
#include "shell/app_settings.hpp"
#include "shell/assets/embedded_files.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/gtk_poster.hpp"

namespace orvex::client::shell {

inline constexpr std::string_view kSchemeName = "orvex";
inline constexpr std::string_view kOwnOrigin = "orvex://app";

struct WindowOptions {
  std::string data_dir;   // web storage; empty: $XDG_DATA_HOME/orvex/webkit
  std::string cache_dir;  // empty: $XDG_CACHE_HOME/orvex/webkit
  std::span<const EmbeddedFile> files;
  std::string start_uri;  // empty: the settings' page on our scheme
  std::vector<std::string> extra_origins;  // trusted besides our own (developer server)
  // Origins whose pages may be shown but never reach the bridge (tests of
  // the message check).
  std::vector<std::string> shown_only_origins;
  bool automation = false;                 // let WebDriver drive the window
  bool developer_tools = false;            // inspector and context menu
};

// A message the window accepted: the command's name and arguments, and
// where its one answer goes (any thread).
using MessageHandler = std::function<void(std::string cmd, protocol::Json args, Responder respond)>;

class MainWindow {
 public:
  MainWindow(const AppSettings& settings, WindowOptions options, std::shared_ptr<GtkPoster> poster);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  void set_message_handler(MessageHandler handler) { handler_ = std::move(handler); }
  // Called on the GTK thread when the window closes or automation ends.
  void set_on_closed(std::function<void()> on_closed) { on_closed_ = std::move(on_closed); }

  // Shows the window and loads the start page.
  void show();

  // Runs a script in the page's main world (GTK thread); nothing once the
  // view is gone.
  void run_script(const std::string& script);

  GtkWindow* window() const { return window_; }
  WebKitWebView* view() const { return view_; }
  const std::string& key() const { return key_; }

  // A sender is trusted when the view's page is on a trusted origin.
  bool trusted_uri(std::string_view uri) const;
  // Where the view may navigate: the trusted origins and the shown-only ones.
  bool navigable_uri(std::string_view uri) const;

 private:
  struct Callbacks;

  void build_context();
  void build_view(const AppSettings& settings);
  void build_window(const AppSettings& settings);
  void on_message(JSCValue* value, WebKitScriptMessageReply* reply);
  void closed();

  WindowOptions options_;
  std::shared_ptr<GtkPoster> poster_;
  std::string key_;
  std::string start_uri_;
  std::vector<std::string> origins_;
  MessageHandler handler_;
  std::function<void()> on_closed_;
  GObjectPtr<WebKitWebsiteDataManager> data_manager_;
  GObjectPtr<WebKitWebContext> context_;
  GObjectPtr<WebKitUserContentManager> content_;
  WebKitWebView* view_ = nullptr;  // owned by the window
  GtkWindow* window_ = nullptr;    // owned by GTK's toplevel list
  bool closed_ = false;
};

}  // namespace orvex::client::shell
