/*
 * Builds and runs the application's one WebKitGTK window. The constructor fixes the trusted
 * origins and the start URI, then builds the web context, the view and the toplevel window, in
 * that order. The context holds the data directories, the front-end scheme and optional
 * automation. The view holds the bridge script, the reply-capable message handler, restricted
 * settings and policy callbacks. Page messages must pass the page-origin and key checks in
 * on_message before reaching handler_, whose answer is posted back to the GTK thread. Destroying
 * the window clears the widget pointers and reports closure once through closed().
 */
#include "shell/gtk/main_window.hpp"

#include <libsoup/soup.h>
#include <sys/random.h>

#include <array>
#include <cstdio>

#include "shell/assets/asset_response.hpp"
#include "shell/bridge/bridge_request.hpp"
#include "shell/bridge/bridge_script.hpp"

namespace orvex::client::shell {
namespace {

// 32 hexadecimal digits from the kernel's random source.
std::string random_key() {
  std::array<unsigned char, 16> bytes{};
  std::size_t filled = 0;
  // getrandom may return fewer bytes than asked for, so the loop keeps calling it until all 16
  // bytes are filled.
  while (filled < bytes.size()) {
    const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got > 0) filled += static_cast<std::size_t>(got);
  }
  std::string key;
  for (unsigned char byte : bytes) {
    constexpr char kDigits[] = "0123456789abcdef";
    // High nibble first: a byte 0xa7 becomes "a7", so 16 bytes make 32 digits.
    key += kDigits[byte >> 4];
    key += kDigits[byte & 15];
  }
  return key;
}

std::string under(const char* base, const char* leaf) {
  // For example, base "/home/u/.cache" with leaf "webkit" gives "/home/u/.cache/orvex/webkit".
  gchar* path = g_build_filename(base, "orvex", leaf, nullptr);
  std::string out(path);
  g_free(path);
  return out;
}

// The answer to a bridge message, kept until it is given on the GTK thread.
class PendingReply {
 public:
  // Takes its own references to the reply and the JS context so the answer can still be given
  // after the signal handler has returned.
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(GObjectPtr<JSCContext>::ref(context)) {}
  ~PendingReply() { webkit_script_message_reply_unref(reply_); }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void give(const UiAnswer& answer) {
    // The envelope goes back as a JS string, which the bridge script JSON-parses to resolve or
    // reject the invoke.
    const std::string text = answer ? reply_envelope_ok(*answer) : reply_envelope_error(answer.error());
    GObjectPtr<JSCValue> value(jsc_value_new_string(context_.get(), text.c_str()));
    webkit_script_message_reply_return_value(reply_, value.get());
  }

 private:
  WebKitScriptMessageReply* reply_;
  GObjectPtr<JSCContext> context_;
};

void serve_request(WebKitURISchemeRequest* request, std::span<const EmbeddedFile> files) {
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  // Only requests on the own origin see the embedded files. Any other URI is looked up in an empty
  // table and gets the 404.
  const bool own = uri_on_origin(uri, kOwnOrigin);
  const AssetResponse asset = serve_asset(own ? files : std::span<const EmbeddedFile>(), path ? path : "/");
  // The stream reads the body in place, without copying or freeing it. The bytes live in the
  // embedded table or a static literal, so they outlast the response.
  GInputStream* stream = g_memory_input_stream_new_from_data(asset.body.data(),
                                                             static_cast<gssize>(asset.body.size()), nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset.body.size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(asset.status),
                                        asset.status == 200 ? "OK" : "Not Found");
  webkit_uri_scheme_response_set_content_type(response, asset.mime_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : asset.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  // Replaces rather than appends, so the response carries exactly one Content-Type, matching the
  // MIME type set above.
  soup_message_headers_replace(headers, "Content-Type", asset.mime_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  // Both unrefs drop only this function's own references, after the request has been finished with
  // the response.
  g_object_unref(response);
  g_object_unref(stream);
}

bool is_web_link(std::string_view uri) { return uri.starts_with("https://") || uri.starts_with("http://"); }

}  // namespace

// The C callbacks of the window's signals; `data` is the MainWindow.
struct MainWindow::Callbacks {
  static void scheme(WebKitURISchemeRequest* request, gpointer data) {
    serve_request(request, static_cast<MainWindow*>(data)->options_.files);
  }

  static gboolean message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                          gpointer data) {
    static_cast<MainWindow*>(data)->on_message(value, reply);
    // TRUE tells WebKit the message is handled; on_message gives the reply itself.
    return TRUE;
  }

  static gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                gpointer data) {
    auto* self = static_cast<MainWindow*>(data);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      // Only navigation and new-window decisions are judged here. FALSE leaves every other
      // decision type to WebKit's default handling.
      return FALSE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string uri = raw ? raw : "";
    // Only a navigation to an own or shown-only origin loads in the view; a new-window request
    // never does.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && self->navigable_uri(uri)) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    // A link the user clicked to the web opens in the user's browser.
    if (is_web_link(uri) && webkit_navigation_action_is_user_gesture(action)) {
      g_app_info_launch_default_for_uri_async(uri.c_str(), nullptr, nullptr, nullptr, nullptr);
    }
    // Everything not allowed above is ignored, including web links that were handed to the
    // browser.
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  // Returning no view means the page can never open a second web view.
  static GtkWidget* create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

  static gboolean context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer data) {
    // TRUE suppresses the context menu; with developer tools on, FALSE lets WebKit show it.
    return static_cast<MainWindow*>(data)->options_.developer_tools ? FALSE : TRUE;
  }

  static void destroyed(GtkWidget*, gpointer data) {
    auto* self = static_cast<MainWindow*>(data);
    // The widgets are gone. Clearing the pointers makes run_script, on_message and the destructor
    // leave them alone.
    self->window_ = nullptr;
    self->view_ = nullptr;
    self->closed();
  }

  static void view_close(WebKitWebView*, gpointer data) {
    auto* self = static_cast<MainWindow*>(data);
    // The view's close request destroys the toplevel, which then runs destroyed and reports
    // closure.
    if (self->window_) gtk_widget_destroy(GTK_WIDGET(self->window_));
  }

  static WebKitWebView* automation_view(WebKitAutomationSession*, gpointer data) {
    // Automation sessions drive the existing view instead of getting a new one.
    return static_cast<MainWindow*>(data)->view_;
  }

  static void session_gone(gpointer data, GObject*) { static_cast<MainWindow*>(data)->closed(); }

  static void automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "orvex-client");
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(automation_view), data);
    // When the session object is finalized, the window reports itself closed; closed() ignores
    // repeated calls.
    g_object_weak_ref(G_OBJECT(session), session_gone, data);
  }
};

MainWindow::MainWindow(const AppSettings& settings, WindowOptions options, std::shared_ptr<GtkPoster> poster)
    : options_(std::move(options)), poster_(std::move(poster)), key_(random_key()) {
  origins_.push_back(std::string(kOwnOrigin));
  for (const auto& origin : options_.extra_origins) origins_.push_back(origin);
  // With no start_uri given, a settings url of "index.html" yields the own origin followed by
  // "/index.html".
  start_uri_ = options_.start_uri.empty() ? std::string(kOwnOrigin) + "/" + settings.window.url : options_.start_uri;
  // The order matters: the view needs the context, and the window needs the view.
  build_context();
  build_view(settings);
  build_window(settings);
}

MainWindow::~MainWindow() {
  if (window_) {
    // Disconnecting first keeps destroy from calling back into an object that is being destructed,
    // so closed() is not fired from here.
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
  }
  if (context_) g_signal_handlers_disconnect_by_data(context_.get(), this);
  if (content_) g_signal_handlers_disconnect_by_data(content_.get(), this);
}

void MainWindow::build_context() {
  // An empty data or cache option falls back to orvex/webkit under the user's data or cache
  // directory.
  const std::string data_dir = options_.data_dir.empty() ? under(g_get_user_data_dir(), "webkit") : options_.data_dir;
  const std::string cache_dir =
      options_.cache_dir.empty() ? under(g_get_user_cache_dir(), "webkit") : options_.cache_dir;
  data_manager_.reset(webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                                      "base-cache-directory", cache_dir.c_str(), nullptr));
  context_.reset(webkit_web_context_new_with_website_data_manager(data_manager_.get()));
  const std::string scheme(kSchemeName);
  webkit_web_context_register_uri_scheme(context_.get(), scheme.c_str(), Callbacks::scheme, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
  // The own scheme is marked secure and CORS-enabled in the context's security manager.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  if (options_.automation) {
    webkit_web_context_set_automation_allowed(context_.get(), TRUE);
    g_signal_connect(context_.get(), "automation-started", G_CALLBACK(Callbacks::automation_started), this);
  }
}

void MainWindow::build_view(const AppSettings&) {
  content_.reset(webkit_user_content_manager_new());
  const std::string handler(kMessageHandlerName);
  // A handler with reply lets each posted message resolve a promise in the page. The detailed
  // signal name catches only this handler's messages.
  webkit_user_content_manager_register_script_message_handler_with_reply(content_.get(), handler.c_str(), nullptr);
  g_signal_connect(content_.get(), ("script-message-with-reply-received::" + handler).c_str(),
                   G_CALLBACK(Callbacks::message), this);
  // The bridge exists only in pages of our own origins, and only in the top
  // frame: a frame of another origin never sees the key.
  std::vector<std::string> patterns;
  for (const auto& origin : origins_) patterns.push_back(origin + "/*");
  std::vector<const char*> allow;
  for (const auto& pattern : patterns) allow.push_back(pattern.c_str());
  allow.push_back(nullptr);
  WebKitUserScript* script =
      webkit_user_script_new(bridge_script(key_).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow.data(), nullptr);
  webkit_user_content_manager_add_script(content_.get(), script);
  webkit_user_script_unref(script);

  // Developer extras follow the developer_tools option. Pages cannot open windows automatically or
  // get file-URL access.
  WebKitSettings* web_settings = webkit_settings_new_with_settings(
      "enable-developer-extras", options_.developer_tools ? TRUE : FALSE, "javascript-can-open-windows-automatically",
      FALSE, "allow-file-access-from-file-urls", FALSE, "allow-universal-access-from-file-urls", FALSE,
      "enable-html5-local-storage", TRUE, "enable-back-forward-navigation-gestures", FALSE, nullptr);
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(), "user-content-manager",
                                       content_.get(), "settings", web_settings, "is-controlled-by-automation",
                                       options_.automation ? TRUE : FALSE, nullptr));
  g_object_unref(web_settings);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(Callbacks::decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(Callbacks::create), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(Callbacks::context_menu), this);
  g_signal_connect(view_, "close", G_CALLBACK(Callbacks::view_close), this);
}

void MainWindow::build_window(const AppSettings& settings) {
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, settings.window.title.c_str());
  gtk_window_set_default_size(window_, static_cast<gint>(settings.window.width),
                              static_cast<gint>(settings.window.height));
  GdkGeometry geometry{};
  int hints = 0;
  // Each size hint is set only when both its width and height are given. The minimum of 960x640
  // from the app settings sets GDK_HINT_MIN_SIZE, while the absent maximum leaves
  // GDK_HINT_MAX_SIZE out.
  if (settings.window.min_width && settings.window.min_height) {
    geometry.min_width = static_cast<gint>(*settings.window.min_width);
    geometry.min_height = static_cast<gint>(*settings.window.min_height);
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (settings.window.max_width && settings.window.max_height) {
    geometry.max_width = static_cast<gint>(*settings.window.max_width);
    geometry.max_height = static_cast<gint>(*settings.window.max_height);
    hints |= GDK_HINT_MAX_SIZE;
  }
  gtk_window_set_geometry_hints(window_, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "destroy", G_CALLBACK(Callbacks::destroyed), this);
}

void MainWindow::show() {
  webkit_web_view_load_uri(view_, start_uri_.c_str());
  gtk_widget_show_all(GTK_WIDGET(window_));
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void MainWindow::run_script(const std::string& script) {
  // Does nothing once the window is destroyed; the script's result and errors are ignored.
  if (!view_) return;
  webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

bool MainWindow::trusted_uri(std::string_view uri) const {
  for (const auto& origin : origins_) {
    if (uri_on_origin(uri, origin)) return true;
  }
  return false;
}

bool MainWindow::navigable_uri(std::string_view uri) const {
  if (trusted_uri(uri)) return true;
  // Shown-only origins may be navigated to but are not trusted, so on_message refuses their
  // messages.
  for (const auto& origin : options_.shown_only_origins) {
    if (uri_on_origin(uri, origin)) return true;
  }
  return false;
}

void MainWindow::on_message(JSCValue* value, WebKitScriptMessageReply* reply) {
  // Made first so every path below, refusal or answer, gives the reply. It is shared because the
  // responder, and then a posted job, both hold it.
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  const char* page = view_ ? webkit_web_view_get_uri(view_) : nullptr;
  // The check uses the view's current page URI, so a message from a page outside the trusted
  // origins is refused before its text is read.
  if (!page || !trusted_uri(page) || !jsc_value_is_string(value) || !handler_) {
    pending->give(reject("message refused"));
    return;
  }
  gchar* raw = jsc_value_to_string(value);
  auto request = read_bridge_request(raw ? std::string_view(raw) : std::string_view());
  g_free(raw);
  // A message that fails to parse or carries another key gets the same refusal text as the checks
  // above.
  if (!request || !same_key(request->key, key_)) {
    pending->give(reject("message refused"));
    return;
  }
  auto poster = poster_;
  // Wherever the responder runs, it hands give to the GTK thread through the poster.
  handler_(std::move(request->cmd), std::move(request->args), [poster, pending](UiAnswer answer) {
    poster->post([pending, answer = std::move(answer)] { pending->give(answer); });
  });
}

void MainWindow::closed() {
  // Reached both from window destruction and from the end of an automation session; the flag makes
  // on_closed_ fire only once.
  if (closed_) return;
  closed_ = true;
  if (on_closed_) on_closed_();
}

}  // namespace orvex::client::shell
