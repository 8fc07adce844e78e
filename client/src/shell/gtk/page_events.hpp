// The page's event stream: each event (and each channel message) becomes one
// script call of the page's receiver, run on the GTK thread in the order
// emitted. Emitting never blocks; while too many deliveries wait for the GTK
// thread, new ones are dropped, as for a page that is not listening.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "ports/ui_events.hpp"
#include "shell/gtk/gtk_poster.hpp"

namespace orvex::client::shell {

inline constexpr std::size_t kMaxPendingDeliveries = 10'000;

class PageEvents : public UiEvents {
 public:
  // `run_script` is called on the GTK thread with each script.
  PageEvents(std::shared_ptr<GtkPoster> poster, std::function<void(const std::string&)> run_script,
             std::size_t max_pending = kMaxPendingDeliveries);

  void emit(const std::string& name, const protocol::Json& payload) override;
  void send_channel(std::uint64_t channel, const std::string& message_json);

  std::size_t dropped() const { return dropped_.load(); }

 private:
  void deliver(std::string script);

  std::shared_ptr<GtkPoster> poster_;
  std::function<void(const std::string&)> run_script_;
  const std::size_t max_pending_;
  std::shared_ptr<std::atomic<std::size_t>> pending_ = std::make_shared<std::atomic<std::size_t>>(0);
  std::atomic<std::size_t> dropped_{0};
};

}  // namespace orvex::client::shell
