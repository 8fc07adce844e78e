/*
 * Runs a modal select-folder dialog on the GTK thread and hands its answer back, through a
 * promise, to the worker blocked in pick_folder.
 */
#include "shell/gtk/gtk_folder_picker.hpp"

#include <future>

namespace orvex::client::shell {
namespace {

using Answer = std::promise<std::optional<std::string>>;

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  // Adopts the heap promise the job attached. Only an accept that yields a file name sets a
  // folder; any other response sets an empty answer.
  std::unique_ptr<Answer> answer(static_cast<Answer*>(data));
  std::optional<std::string> folder;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      folder = name;
      g_free(name);
    }
  }
  answer->set_value(std::move(folder));
  g_object_unref(dialog);
}

}  // namespace

std::optional<std::string> GtkFolderPicker::pick_folder(const std::string& title) {
  auto answer = std::make_unique<Answer>();
  auto result = answer->get_future();
  // The job owns the promise until the dialog takes it; a job dropped unrun
  // breaks the promise, which reads as a cancel.
  auto job = [this, title, answer = std::shared_ptr<Answer>(answer.release())]() mutable {
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        title.c_str(), parent_, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    // The promise moves to a fresh heap object owned by the response handler. This leaves the
    // shared one empty, so destroying it breaks nothing.
    auto* owned = new Answer(std::move(*answer));
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), owned);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  };
  if (!poster_->post(std::move(job))) return std::nullopt;
  try {
    return result.get();
  } catch (const std::future_error&) {
    return std::nullopt;
  }
}

}  // namespace orvex::client::shell
