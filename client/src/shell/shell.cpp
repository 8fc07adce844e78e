/*
 * Builds the client's window and its helpers, wires the page's bridge messages to the router and
 * plugins, and runs the GTK main loop until the window closes or the process plugin quits. run()
 * adds the plugins and router, shows the window and spins the loop. It then cuts off messages and
 * closes the poster before returning the exit code. Control lets the process plugin, on its worker
 * thread, reach the loop by posting onto the GTK thread.
 */
#include "shell/shell.hpp"

#include <iostream>
#include <mutex>

#include "shell/assets/embedded_files.hpp"

namespace orvex::client::shell {
namespace {

constexpr std::string_view kFatalPrefix = "error while running Orvex client: ";

void set_window_icons(GtkWindow* window) {
  GList* icons = nullptr;
  for (const auto& file : embedded_app_icons()) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(file.bytes.data()), file.bytes.size(),
                                nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
      // The list takes its own reference because the pixbuf belongs to the loader released below.
      // Icons that fail to decode are skipped.
      if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) icons = g_list_append(icons, g_object_ref(pixbuf));
    }
    g_object_unref(loader);
  }
  if (icons) gtk_window_set_icon_list(window, icons);
  // The window holds its own references, so the list and these references are released here.
  g_list_free_full(icons, g_object_unref);
}

}  // namespace

// What the process plugin asks of the window.
class Shell::Control : public ProcessControl {
 public:
  Control(Shell& shell, update::Updater& updater) : shell_(shell), updater_(updater) {}

  void exit(int code) override {
    // exit_code_ and quit belong to the GTK thread, while the plugin calls this from its worker.
    shell_.poster_->post([this, code] {
      shell_.exit_code_ = code;
      shell_.quit();
    });
  }

  std::expected<void, std::string> restart() override {
    const std::string program = updater_.restart_program().value_or("/proc/self/exe");
    // The file to run, then the arguments this process was given.
    std::vector<char*> args{const_cast<char*>(program.c_str())};
    // With G_SPAWN_FILE_AND_ARGV_ZERO, the first entry is the file and the next is argv[0]. For
    // argv {"orvex", "--dev-server"}, the list is {program, "orvex", "--dev-server", NULL}.
    for (auto& arg : shell_.options_.argv) args.push_back(arg.data());
    args.push_back(nullptr);
    // A new process, not an exec in place: this process's WebKit helpers
    // must end with it rather than linger as children of the new image.
    // g_spawn closes every descriptor above standard error in the child.
    GError* error = nullptr;
    if (!g_spawn_async(nullptr, args.data(), nullptr, G_SPAWN_FILE_AND_ARGV_ZERO, nullptr, nullptr, nullptr, &error)) {
      std::string text = "restart failed: " + std::string(error ? error->message : "unknown error");
      if (error) g_error_free(error);
      return std::unexpected(std::move(text));
    }
    this->exit(0);
    return {};
  }

 private:
  Shell& shell_;
  update::Updater& updater_;
};

std::expected<ShellOptions, std::string> parse_shell_options(int argc, char** argv) {
  ShellOptions options;
  // All of argv, argv[0] included, is kept so a restart can pass it on.
  for (int i = 0; i < argc; ++i) options.argv.emplace_back(argv[i]);
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
#ifdef ORVEX_AUTOMATION
    if (arg == "--automation") {
      options.automation = true;
      continue;
    }
#endif
#ifdef ORVEX_DEVELOPER_BUILD
    if (arg == "--dev-server") {
      options.dev_server = true;
      continue;
    }
#endif
    // Any argument this build does not know fails, including the flags of other builds.
    return std::unexpected("unknown argument: " + std::string(arg));
  }
  return options;
}

std::expected<void, std::string> open_display(int& argc, char**& argv) {
  if (gtk_init_check(&argc, &argv)) return {};
  const char* display = g_getenv("DISPLAY");
  // An unset DISPLAY leaves the message ending after the colon.
  return std::unexpected(std::string("cannot open display: ") + (display ? display : ""));
}

void print_fatal(const std::string& description) {
  std::cerr << kFatalPrefix << description << std::endl;
}

Shell::Shell(const AppSettings& settings, ShellOptions options, WindowOptions window)
    : options_(std::move(options)), poster_(GtkPoster::create()), loop_(g_main_loop_new(nullptr, FALSE), g_main_loop_unref) {
  // Program and application names are set at most once per process, by the first Shell built.
  static std::once_flag named;
  std::call_once(named, [&] {
    g_set_prgname(settings.identity.main_binary_name.c_str());
    g_set_application_name(settings.identity.product_name.c_str());
  });
  if (window.files.empty()) window.files = embedded_front_end();
  window.automation = window.automation || options_.automation;
#ifdef ORVEX_DEVELOPER_BUILD
  window.developer_tools = true;
  if (options_.dev_server && settings.dev_url) {
    window.start_uri = *settings.dev_url;
    // The trusted origin is the dev URL minus its last character, so a URL ending in "/" yields
    // its bare origin.
    window.extra_origins.push_back(settings.dev_url->substr(0, settings.dev_url->size() - 1));
  }
#endif
  window_ = std::make_unique<MainWindow>(settings, std::move(window), poster_);
  set_window_icons(window_->window());
  events_ = std::make_unique<PageEvents>(poster_, [this](const std::string& script) { window_->run_script(script); });
  picker_ = std::make_unique<GtkFolderPicker>(poster_);
  picker_->set_parent(window_->window());
  window_->set_on_closed([this] { quit(); });
}

Shell::~Shell() {
  // The poster is closed first so that no queued job runs against members being torn down. The
  // router goes before the plugins it refers to.
  poster_->close();
  router_.reset();
  process_plugin_.reset();
  update_plugin_.reset();
  window_.reset();
}

void Shell::quit() {
  quit_ = true;
  g_main_loop_quit(loop_.get());
}

int Shell::run(Dispatcher& dispatcher, update::Updater& updater, std::function<void()> stop_runtime) {
  start(dispatcher, updater, std::move(stop_runtime));
  // quit() may already have run during start(). Quitting a loop not yet running would not stop a
  // later g_main_loop_run, so the flag is checked first.
  if (!quit_) g_main_loop_run(loop_.get());
  // No message reaches the router, and no job the GTK thread, from here on.
  window_->set_message_handler(nullptr);
  poster_->close();
  return exit_code_;
}

void Shell::start(Dispatcher& dispatcher, update::Updater& updater, std::function<void()> stop_runtime) {
  control_ = std::make_unique<Control>(*this, updater);
  update_plugin_ = std::make_unique<UpdatePlugin>(updater, [this](std::uint64_t channel, std::string message) {
    events_->send_channel(channel, message);
  });
  process_plugin_ = std::make_unique<ProcessPlugin>(*control_, std::move(stop_runtime));
  router_ = std::make_unique<BridgeRouter>(dispatcher, *update_plugin_, *process_plugin_);
  window_->set_message_handler([this](std::string cmd, protocol::Json args, Responder respond) {
    router_->route(cmd, std::move(args), std::move(respond));
  });
  window_->show();
}

}  // namespace orvex::client::shell
