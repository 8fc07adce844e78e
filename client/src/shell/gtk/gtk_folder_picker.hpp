// The native folder picker: called from a worker thread, it shows a
// GtkFileChooserNative (select-folder) on the GTK thread and waits for the
// user's answer. None when the user cancels or the window is gone.
#pragma once

#include <gtk/gtk.h>

#include <memory>

#include "ports/cloud_flows.hpp"
#include "shell/gtk/gtk_poster.hpp"

namespace orvex::client::shell {

class GtkFolderPicker : public FolderPicker {
 public:
  explicit GtkFolderPicker(std::shared_ptr<GtkPoster> poster) : poster_(std::move(poster)) {}

  // The dialog's parent; set and read on the GTK thread.
  void set_parent(GtkWindow* parent) { parent_ = parent; }

  std::optional<std::string> pick_folder(const std::string& title) override;

 private:
  std::shared_ptr<GtkPoster> poster_;
  GtkWindow* parent_ = nullptr;
};

}  // namespace orvex::client::shell
