// The yardstick for window_start_bench.py: the smallest WebKitGTK program
// that shows the same embedded front end from the same scheme, with a page
// bridge stub that answers get_status from a constant, and just enough
// automation support for WebKitWebDriver to start and drive it.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <string>

#include "shell/assets/asset_response.hpp"
#include "shell/assets/embedded_files.hpp"

namespace {

using orvex::client::shell::embedded_front_end;
using orvex::client::shell::mime_type_for;

constexpr const char* kBridgeStub = R"JS(
window.orvex = Object.freeze({
  invoke: (cmd) => cmd === 'get_status' ? Promise.resolve({phase: 'idle', connected: false, health_ok: false,
    server_env: null, client_id: null, message: '', env_label: 'prod', server_base_url: 'https://api.orvex.dev',
    has_vault_credential: false, has_user_session: false, needs_email_verification: false, last_email: '',
    workspace_path: null, workspace_id: null, sandbox_mode: 'software (SoftOnly)', run: {run_id: null, status: null,
    stop_reason: null, cancel_requested: false, uncertain: false, result_summary: null, task_message: null,
    start_action: null, verification_label: '', file_label: '', file_path: null, activity_steps: []}})
    : Promise.reject('command ' + cmd + ' not found'),
  listen: () => Promise.resolve(() => {}),
  Channel: class { constructor(f) { this.onmessage = f; } },
  updater: { check: () => Promise.resolve(null) },
  process: { exit: () => Promise.resolve(), relaunch: () => Promise.resolve() },
});
)JS";

void serve(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  // A missing path or the bare root serves the index page.
  std::string key = path && std::strcmp(path, "/") != 0 ? path : "/index.html";
  for (const auto& file : embedded_front_end()) {
    if (file.path != key) continue;
    // No destroy function is passed, so the stream only refers to the embedded bytes, and those
    // bytes must outlive the response; finish keeps its own reference, which is why the stream is
    // released right after.
    GInputStream* stream = g_memory_input_stream_new_from_data(file.bytes.data(), file.bytes.size(), nullptr);
    webkit_uri_scheme_request_finish(request, stream, file.bytes.size(), mime_type_for(key).c_str());
    g_object_unref(stream);
    return;
  }
  // An unknown path fails the request with a not-found error rather than leaving it pending.
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// WebDriver's request for a new view gets the one view already shown in the window.
WebKitWebView* automation_view(WebKitAutomationSession*, gpointer view) { return WEBKIT_WEB_VIEW(view); }

void session_gone(gpointer, GObject*) { gtk_main_quit(); }

void automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
  g_signal_connect(session, "create-web-view", G_CALLBACK(automation_view), view);
  // The weak reference fires when the session is finalized and quits the main loop, so the program
  // exits when the WebDriver session ends.
  g_object_weak_ref(G_OBJECT(session), session_gone, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  // Read before gtk_init, which may take its own options out of argv.
  const bool automation = argc > 1 && std::strcmp(argv[1], "--automation") == 0;
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "orvex", serve, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Secure and CORS-enabled, so pages from this scheme count as a secure origin and can fetch from
  // it.
  webkit_security_manager_register_uri_scheme_as_secure(security, "orvex");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "orvex");
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Injected into the top frame at document start, so the stub exists before any page script runs.
  WebKitUserScript* stub = webkit_user_script_new(kBridgeStub, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, stub);
  // The automation flag is a construct-time property, so it is set here from the same switch that
  // allows automation below.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            content, "is-controlled-by-automation", automation, nullptr));
  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(automation_started), view);
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  // A page calling window.close() destroys the window, and the window's destroy handler then ends
  // the main loop.
  g_signal_connect_swapped(view, "close", G_CALLBACK(gtk_widget_destroy), window);
  webkit_web_view_load_uri(view, "orvex://app/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
