/*
 * Queues jobs under a mutex and schedules at most one GLib idle source at a time to run them on
 * the default main context.
 */
#include "shell/gtk/gtk_poster.hpp"

#include <glib.h>

namespace orvex::client::shell {

bool GtkPoster::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    jobs_.push_back(std::move(job));
    if (scheduled_) return true;
    scheduled_ = true;
    // One drain source at a time; the poster keeps itself alive until that
    // source has run.
    keep_alive_ = shared_from_this();
  }
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        static_cast<GtkPoster*>(data)->drain();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
  return true;
}

void GtkPoster::drain() {
  std::shared_ptr<GtkPoster> self;
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(mutex_);
    self = std::move(keep_alive_);
    batch.swap(jobs_);
    // Cleared before the batch runs, so a job posted while the batch runs schedules a new drain.
    scheduled_ = false;
    if (closed_) return;
  }
  for (auto& job : batch) job();
}

void GtkPoster::close() {
  // Declared before the lock, so the dropped jobs are destroyed only after the mutex is released.
  std::deque<std::function<void()>> dropped;
  std::lock_guard lock(mutex_);
  closed_ = true;
  dropped.swap(jobs_);
}

}  // namespace orvex::client::shell
