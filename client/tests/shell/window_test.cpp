// The real window under Xvfb: the shell built as the program builds it, with
// a small test page served from the scheme, driven by running scripts in the
// page while the GTK loop turns.
#include <gmock/gmock.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "core_fixture.hpp"
#include "shell/shell.hpp"

namespace orvex::client::shell {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Orvex</title><script type="module" src="/page.js"></script></head>
<body><p id="state">loading</p></body></html>)";
constexpr std::string_view kPageScript = R"(
window.seen = [];
document.getElementById('state').textContent = 'ready';
)";

// These are the two files served from the scheme. index.html loads page.js as a module, which
// creates window.seen and sets the #state text to "ready", the sign that `loaded()` waits for.
const std::array<EmbeddedFile, 2> kFiles{{{"/index.html", kPage}, {"/page.js", kPageScript}}};

// An updater that always offers an update. Its download_and_install reports Started, then twenty
// Progress events with chunk lengths 1 to 20, then Finished. The other steps succeed without doing
// anything, and restart_program returns nullopt.
class OfferingUpdater : public update::Updater {
 public:
  std::expected<std::optional<update::UpdateOffer>, std::string> check() override {
    return update::UpdateOffer{"0.2.0", "0.1.16", std::string("notes"), std::string("2026-12-01")};
  }
  std::expected<void, std::string> download(const update::ProgressSink&) override { return {}; }
  std::expected<void, std::string> install() override { return {}; }
  std::expected<void, std::string> download_and_install(const update::ProgressSink& sink) override {
    sink({update::UpdateProgress::Kind::Started, std::nullopt, 0});
    for (std::uint64_t i = 1; i <= 20; ++i) sink({update::UpdateProgress::Kind::Progress, std::nullopt, i});
    sink({update::UpdateProgress::Kind::Finished, std::nullopt, 0});
    return {};
  }
  std::optional<std::string> restart_program() override { return std::nullopt; }
};

// Turns the GTK loop until `done` or the time is up.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    // A non-blocking iteration plus a 1 ms sleep keeps the loop turning without spinning. The
    // deadline is checked before each turn, so if `done` is already true on entry the call returns
    // at once.
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

void pump_for(std::chrono::milliseconds span) {
  const auto end = std::chrono::steady_clock::now() + span;
  // The extra second on the limit keeps pump_until from timing out before the span itself is over.
  // The result is ignored because running out the time is the whole point.
  pump_until([&] { return std::chrono::steady_clock::now() > end; }, span + 1s);
}

class WindowTest : public testing::CoreFixture {
 protected:
  // Builds the shell as the program does, with data and cache folders inside a temporary folder,
  // and puts one foreign origin in shown_only_origins for the message test. runtime_stops counts
  // calls to the stop callback. Construction fails the test if the page does not reach "ready"
  // within ten seconds.
  WindowTest() {
    WindowOptions window;
    window.files = kFiles;
    window.data_dir = storage.file("data");
    window.cache_dir = storage.file("cache");
    window.shown_only_origins = {"https://evil.example"};
    shell = std::make_unique<Shell>(build_app_settings(), ShellOptions{}, window);
    shell->start(dispatcher, updater, [this] { ++runtime_stops; });
    EXPECT_TRUE(pump_until([&] { return loaded(); })) << "the page did not load";
  }

  // Resets the shell in the destructor body, before any member is destroyed, so the updater and
  // the temporary folders outlive it while it shuts down.
  ~WindowTest() override { shell.reset(); }

  WebKitWebView* view() { return shell->window().view(); }

  // Returns true only when the view exists, has finished loading, and the #state text comes back
  // as the JSON string "ready". Before the element exists the script returns "", so the check
  // fails instead of throwing.
  bool loaded() {
    return view() && !webkit_web_view_is_loading(view()) && run("return document.getElementById('state') ? "
                                                                    "document.getElementById('state').textContent : ''") ==
                                                                    "\"ready\"";
  }

  // Runs `body` as an async function in the page; its value as JSON text,
  // or "error: …" when it threw.
  std::string run(const std::string& body, std::chrono::milliseconds limit = 10s) {
    struct Outcome {
      bool done = false;
      std::string text;
    } outcome;
    // The result arrives through the async callback during a later loop turn. undefined becomes
    // the text undefined and other values become their JSON (the string ready becomes "\"ready\"",
    // with quotes). A throw becomes error: followed by the message.
    webkit_web_view_call_async_javascript_function(
        view(), body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* out = static_cast<Outcome*>(data);
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
          if (value) {
            gchar* json = jsc_value_is_undefined(value) ? g_strdup("undefined") : jsc_value_to_json(value, 0);
            out->text = json ? json : "null";
            g_free(json);
            g_object_unref(value);
          } else {
            out->text = std::string("error: ") + (error ? error->message : "");
            if (error) g_error_free(error);
          }
          out->done = true;
        },
        &outcome);
    // Returns "timeout" when the limit passes before the callback has set done.
    if (!pump_until([&] { return outcome.done; }, limit)) return "timeout";
    return outcome.text;
  }

  // Returns empty text while the view has no URI, because webkit_web_view_get_uri can return null.
  std::string uri() { return webkit_web_view_get_uri(view()) ? webkit_web_view_get_uri(view()) : ""; }

  testing::TempFolder storage;
  OfferingUpdater updater;
  std::atomic<int> runtime_stops{0};
  std::unique_ptr<Shell> shell;
};

TEST_F(WindowTest, OpensWithItsSettings) {
  GtkWindow* window = shell->window().window();
  EXPECT_STREQ(gtk_window_get_title(window), "Orvex");
  // The size is polled rather than read once, because it can settle over several loop turns.
  ASSERT_TRUE(pump_until([&] {
    int w = 0, h = 0;
    gtk_window_get_size(window, &w, &h);
    return w == 1280 && h == 800;
  })) << "default size";
  GList* icons = gtk_window_get_icon_list(window);
  EXPECT_GE(g_list_length(icons), 1u);
  g_list_free(icons);
  // Smaller than the minimum is refused.
  gtk_window_resize(window, 400, 300);
  pump_for(300ms);
  int w = 0, h = 0;
  gtk_window_get_size(window, &w, &h);
  EXPECT_GE(w, 960);
  EXPECT_GE(h, 640);
  EXPECT_EQ(uri(), "orvex://app/index.html");
}

TEST_F(WindowTest, PageComesFromTheSchemeWithItsPolicy) {
  EXPECT_EQ(run("return document.title"), "\"Orvex\"");
  EXPECT_EQ(run("return location.origin"), "\"orvex://app\"");
  // Fetching the page's own index goes through the scheme handler, so the header shows the policy
  // that handler sets; only its start is fixed here.
  const std::string policy = run("return (await fetch('/index.html')).headers.get('content-security-policy')");
  EXPECT_THAT(policy, ::testing::StartsWith("\"default-src 'self'"));
  EXPECT_EQ(run("return (await fetch('/missing.js')).status"), "404");
  // The bridge exists as window.orvex with an invoke function. It is frozen, so page code cannot
  // replace its members.
  EXPECT_EQ(run("return typeof window.orvex.invoke"), "\"function\"");
  EXPECT_EQ(run("return Object.isFrozen(window.orvex)"), "true");
}

TEST_F(WindowTest, CommandRoundTripAndNotFound) {
  const std::string status = run("return await orvex.invoke('get_status')");
  ASSERT_THAT(status, ::testing::StartsWith("{")) << status;
  EXPECT_EQ(protocol::Json::parse(status)["phase"], "idle");
  // An unknown command rejects with a plain string rather than an Error, so typeof gives string.
  // The later 200 calls alternate between get_status, which resolves and maps to 1, and the
  // unknown x, which rejects and maps to 0, so the sum must be exactly 100.
  EXPECT_EQ(run("try { await orvex.invoke('no_such_command'); return 'resolved'; } catch (e) { return typeof e + ' ' + e; }"),
            "\"string command no_such_command not found\"");
  // A core rejection arrives as its text, unchanged.
  EXPECT_EQ(run("try { await orvex.invoke('set_workspace', {path: '   '}); } catch (e) { return typeof e; }"),
            "\"string\"");
  // Many calls at once each settle once, in any order.
  EXPECT_EQ(run("const all = []; for (let i = 0; i < 200; i++) all.push(orvex.invoke(i % 2 ? 'get_status' : 'x')"
                ".then(() => 1, () => 0)); return (await Promise.all(all)).reduce((a, b) => a + b, 0)"),
            "100");
}

// Arguments the reader refuses come back as a rejection with a text, and the
// bridge goes on answering.
TEST_F(WindowTest, HostileArgumentsAreRefusedAndTheBridgeGoesOn) {
  // Sends five bad argument values: one nested 300 levels deep, a lone surrogate in a path, a
  // non-object, 1e308 * 10 (which is Infinity), and a cyclic object. Only the Infinity call is
  // expected to resolve; the others reject with a string. A final plain get_status must still
  // report idle.
  const std::string outcome = run(
      "const tries = [];"
      "let deep = 0; for (let i = 0; i < 300; i++) deep = [deep];"
      "tries.push(orvex.invoke('get_status', {deep}));"
      "tries.push(orvex.invoke('set_workspace', {path: '\\ud800'}));"
      "tries.push(orvex.invoke('get_status', 'not an object'));"
      "tries.push(orvex.invoke('get_status', {n: 1e308 * 10}));"
      "const cyclic = {}; cyclic.self = cyclic; tries.push(orvex.invoke('get_status', cyclic));"
      "const texts = [];"
      "for (const t of tries) texts.push(await t.then(() => 'resolved', (e) => typeof e));"
      "texts.push((await orvex.invoke('get_status')).phase);"
      "return texts");
  EXPECT_EQ(outcome, R"(["string","string","string","resolved","string","idle"])");
}

TEST_F(WindowTest, EventsReachListenersInEmitOrder) {
  // listen resolves with an unlisten function, which is kept on window so that a later run can
  // call it.
  run("window.unlisten = await orvex.listen('permission_request', (p) => window.seen.push(p.n)); return 1");
  // Emits from a separate thread, so each event must be posted into the GTK loop. The other_event
  // emission must not reach this listener.
  std::thread emitter([this] {
    for (int i = 0; i < 100; ++i) shell->events().emit("permission_request", {{"n", i}});
    shell->events().emit("other_event", {{"n", -1}});
  });
  emitter.join();
  // The events arrive only as the loop turns, so the length is polled. Each value must then equal
  // its index, which shows that emit order held.
  ASSERT_TRUE(pump_until([&] { return run("return window.seen.length") == "100"; }));
  EXPECT_EQ(run("return window.seen.every((n, i) => n === i)"), "true");
  run("window.unlisten(); return 1");
  // After unlisten, event 100 is emitted and the loop turns for 200 ms; the count must stay at
  // 100.
  shell->events().emit("permission_request", {{"n", 100}});
  pump_for(200ms);
  EXPECT_EQ(run("return window.seen.length"), "100");
}

TEST_F(WindowTest, UpdaterProgressComesThroughTheChannelInOrder) {
  // The offer carries the updater's new and current versions. OfferingUpdater's 22 sink calls must
  // arrive as 22 channel events in order, with index i holding chunkLength i for 1 to 20.
  const std::string events = run(
      "const offer = await orvex.updater.check(); const seen = [];"
      "await offer.downloadAndInstall((e) => seen.push(e)); return {v: offer.version, c: offer.currentVersion, seen}");
  auto json = protocol::Json::parse(events);
  EXPECT_EQ(json["v"], "0.2.0");
  EXPECT_EQ(json["c"], "0.1.16");
  ASSERT_EQ(json["seen"].size(), 22u) << events;
  EXPECT_EQ(json["seen"][0], protocol::Json::parse(R"({"event":"Started","data":{}})"));
  for (int i = 1; i <= 20; ++i) EXPECT_EQ(json["seen"][i]["data"]["chunkLength"], i);
  EXPECT_EQ(json["seen"][21], protocol::Json::parse(R"({"event":"Finished"})"));
}

TEST_F(WindowTest, ForeignNavigationAndNewWindowsAreRefused) {
  // Tries three ways to leave the scheme: a navigation from page script, and host-side loads of an
  // https URI and a data URI. After 500 ms the view must still show the scheme's index.
  run("location.href = 'http://127.0.0.1:9/'; return 1");
  webkit_web_view_load_uri(view(), "https://example.invalid/");
  webkit_web_view_load_uri(view(), "data:text/html,<p>x</p>");
  pump_for(500ms);
  EXPECT_EQ(uri(), "orvex://app/index.html");
  // window.open returns null when no new window is created.
  EXPECT_EQ(run("return window.open('https://example.invalid/') === null"), "true");
  // An iframe pointed at a foreign page must still be at about:blank. If reading its location
  // throws, the result "blocked" also fails the expected value.
  EXPECT_EQ(run("const f = document.createElement('iframe'); f.src = 'https://example.invalid/';"
                "document.body.appendChild(f); await new Promise(r => setTimeout(r, 300));"
                "try { return f.contentWindow.location.href; } catch (e) { return 'blocked'; }"),
            "\"about:blank\"");
}

TEST_F(WindowTest, MessagesWithoutTheKeyOrFromAnotherOriginAreRefused) {
  // The refusal reply is itself JSON text, so run() returns it as a JSON string literal with its
  // inner quotes escaped.
  const std::string refused = "\"{\\\"ok\\\":false,\\\"error\\\":\\\"message refused\\\"}\"";
  // A guessed key and a message that is an object rather than a string both get the same refusal.
  EXPECT_EQ(run("return await window.webkit.messageHandlers.orvex.postMessage("
                "JSON.stringify({k: 'guess', cmd: 'get_status'}))"),
            refused);
  EXPECT_EQ(run("return await window.webkit.messageHandlers.orvex.postMessage({k: 'x'})"), refused);
  // A page of another origin, even one that knows the key.
  webkit_web_view_load_html(view(), "<p>foreign</p>", "https://evil.example/");
  pump_for(500ms);
  ASSERT_EQ(uri(), "https://evil.example/");
  EXPECT_EQ(run("return typeof window.orvex"), "\"undefined\"");
  EXPECT_EQ(run("return await window.webkit.messageHandlers.orvex.postMessage(JSON.stringify({k: '" +
                shell->window().key() + "', cmd: 'import_credential', args: {clientId: 'a', credential: 'b'}}))"),
            refused);
  EXPECT_TRUE(vault.entries.empty());
}

TEST_F(WindowTest, LocalStorageSurvivesANewWindowOnTheSameFolder) {
  // The second shell reuses the same data and cache folders. The localStorage value must survive
  // into it, while the sessionStorage value must not.
  EXPECT_EQ(run("localStorage.setItem('kept', 'yes'); sessionStorage.setItem('gone', 'yes'); return 1"), "1");
  shell.reset();
  pump_for(300ms);
  WindowOptions window;
  window.files = kFiles;
  window.data_dir = storage.file("data");
  window.cache_dir = storage.file("cache");
  shell = std::make_unique<Shell>(build_app_settings(), ShellOptions{}, window);
  shell->start(dispatcher, updater, [] {});
  ASSERT_TRUE(pump_until([&] { return loaded(); }));
  EXPECT_EQ(run("return localStorage.getItem('kept')"), "\"yes\"");
  EXPECT_EQ(run("return sessionStorage.getItem('gone')"), "null");
}

TEST_F(WindowTest, ExitFromThePageStopsTheRuntimeAndEndsTheLoop) {
  // exit(7) from the page must finish the shell with exit code 7 and call the stop callback
  // exactly once.
  run("orvex.process.exit(7); return 1");
  ASSERT_TRUE(pump_until([&] { return shell->finished(); }));
  EXPECT_EQ(shell->exit_code(), 7);
  EXPECT_EQ(runtime_stops.load(), 1);
}

TEST_F(WindowTest, FolderPickerAnswersFromTheGtkThread) {
  // Starts as "unset", so a nullopt result shows that pick_folder really returned one.
  std::optional<std::string> picked = std::string("unset");
  std::atomic<bool> done{false};
  // pick_folder blocks the worker thread until the dialog is answered. The main thread must keep
  // turning the GTK loop for the dialog to appear and for the answer to come back.
  std::thread worker([&] {
    picked = shell->picker().pick_folder("Choose");
    done = true;
  });
  // Cancel the dialog once it shows.
  ASSERT_TRUE(pump_until([&] {
    // On each turn, scans the top-level windows for a file chooser and answers it with Cancel,
    // which must reach the worker as nullopt.
    for (GList* top = gtk_window_list_toplevels(), *it = top; it; it = it->next) {
      if (GTK_IS_FILE_CHOOSER_DIALOG(it->data)) {
        gtk_dialog_response(GTK_DIALOG(it->data), GTK_RESPONSE_CANCEL);
        g_list_free(top);
        return true;
      }
      // When the scan reaches the last element without finding a chooser, the list is freed here.
      if (!it->next) g_list_free(top);
    }
    return false;
  }));
  ASSERT_TRUE(pump_until([&] { return done.load(); }));
  worker.join();
  EXPECT_EQ(picked, std::nullopt);
}

TEST_F(WindowTest, KeepsAScreenshot) {
  // Skips unless ORVEX_TEST_ARTIFACTS names a folder; otherwise writes a PNG of the visible page
  // there.
  const char* folder = std::getenv("ORVEX_TEST_ARTIFACTS");
  if (!folder) GTEST_SKIP() << "ORVEX_TEST_ARTIFACTS not set";
  std::filesystem::create_directories(folder);
  run("document.body.style.background = '#eceff3'; return 1");
  cairo_surface_t* surface = nullptr;
  // The callback stores the surface through `data`, and the loop is pumped until it is non-null. A
  // failed snapshot leaves it null, so the wait times out.
  webkit_web_view_get_snapshot(
      view(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        *static_cast<cairo_surface_t**>(data) = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
      },
      &surface);
  ASSERT_TRUE(pump_until([&] { return surface != nullptr; }));
  const std::string file = std::string(folder) + "/window.png";
  EXPECT_EQ(cairo_surface_write_to_png(surface, file.c_str()), CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(surface);
  // The size check rejects an empty or near-empty image file.
  EXPECT_GT(std::filesystem::file_size(file), 1000u);
}

}  // namespace
}  // namespace orvex::client::shell

int main(int argc, char** argv) {
  ::testing::InitGoogleMock(&argc, argv);
  // gtk_init_check fails when there is no display; the program then exits with 1 instead of
  // running the tests.
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  return RUN_ALL_TESTS();
}
