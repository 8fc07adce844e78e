// Hands jobs from any thread to the GTK thread, run there in the order
// posted. Posting never blocks on the GTK thread. After close() (on the GTK
// thread, once its loop has ended) jobs are dropped unrun.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace orvex::client::shell {

class GtkPoster : public std::enable_shared_from_this<GtkPoster> {
 public:
  static std::shared_ptr<GtkPoster> create() { return std::shared_ptr<GtkPoster>(new GtkPoster()); }

  // False when closed (the job is dropped).
  bool post(std::function<void()> job);
  void close();

 private:
  GtkPoster() = default;
  void drain();

  std::mutex mutex_;
  std::deque<std::function<void()>> jobs_;
  std::shared_ptr<GtkPoster> keep_alive_;  // while a drain is scheduled
  bool scheduled_ = false;
  bool closed_ = false;
};

}  // namespace orvex::client::shell
