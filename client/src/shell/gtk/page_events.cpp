/*
 * Turns each event and channel message into one receiver script and queues it on the GTK thread
 * through the poster. A shared counter of waiting deliveries lets a backlog drop new ones instead
 * of growing.
 */
#include "shell/gtk/page_events.hpp"

#include "shell/bridge/bridge_script.hpp"
#include "shell/plugins/plugin_command.hpp"

namespace orvex::client::shell {

PageEvents::PageEvents(std::shared_ptr<GtkPoster> poster, std::function<void(const std::string&)> run_script,
                       std::size_t max_pending)
    : poster_(std::move(poster)), run_script_(std::move(run_script)), max_pending_(max_pending) {}

void PageEvents::emit(const std::string& name, const protocol::Json& payload) {
  deliver(event_delivery_script(dump_json(protocol::Json(name)), dump_json(payload)));
}

void PageEvents::send_channel(std::uint64_t channel, const std::string& message_json) {
  deliver(channel_delivery_script(channel, message_json));
}

void PageEvents::deliver(std::string script) {
  // fetch_add returns the count before this delivery, so with the default limit of 10000 the
  // 10001st waiting delivery is undone and counted as dropped.
  if (pending_->fetch_add(1) >= max_pending_) {
    pending_->fetch_sub(1);
    dropped_.fetch_add(1);
    return;
  }
  auto pending = pending_;
  const bool posted = poster_->post([this, pending, script = std::move(script)] {
    pending->fetch_sub(1);
    run_script_(script);
  });
  // A refused post never runs the job, so its count is taken back here.
  if (!posted) pending_->fetch_sub(1);
}

}  // namespace orvex::client::shell
